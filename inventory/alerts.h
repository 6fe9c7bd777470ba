// Stock that needs somebody's attention: batch deficits (units sold that the
// ledger never held), expiring batches, and the short alert lists of the
// dashboard (expiry, low stock, oversold), plus the count behind the app
// frame's Inventory badge.
#pragma once

#include <string>

#include "store/database.h"

namespace kelvane::inventory {

// Active batches of non-deleted products whose ledger total is negative and
// that are not carve-out (stored ≤ inbound): {batch_id, batch_number,
// product_id, product_name, deficit, latest_movement_date}, most negative first.
store::Json getBatchDeficits(store::Database& db, const std::string& storeId);

// Dated batches holding stock, of non-deleted products, expiring on or
// before today + `days` (UTC), expired ones included, by expiry; with
// product_name, base_unit, expiry_day (YYYY-MM-DD) and days_left (negative
// when expired).
store::Json getExpiringBatches(store::Database& db, const std::string& storeId, int days = 90);

// How many batches getExpiringBatches would list, and the first `limit` of
// them: the overview names a handful out of what can be tens of thousands,
// and building every row only to drop it held the host's memory high.
struct ExpiringBatchesHead {
  int64_t total = 0;
  store::Json rows;
};
ExpiringBatchesHead getExpiringBatchesHead(store::Database& db, const std::string& storeId, int days, int64_t limit);

// At most 5 batches holding stock that expire from now to now + 30 days,
// with whole days_left (fraction dropped), by expiry.
store::Json getExpiryAlerts(store::Database& db, const std::string& storeId);

// At most 5 active products with a reorder level above 0 whose stock over
// active unexpired batches is at or below it, lowest first.
store::Json getLowStockAlerts(store::Database& db, const std::string& storeId);

// At most 5 products carrying batch deficits, summed per product, largest
// first; empty until the movement log is complete (a deficit may only mean
// the cloud's inbound rows have not arrived yet).
store::Json getOversoldAlerts(store::Database& db, const std::string& storeId);

// The Inventory badge: distinct non-deleted, active products that are low on
// stock (reorder level above 0, stock over active unexpired batches at or
// below it, out of stock included) or hold stock in a batch that is expired
// or expires within the store's expiry_warning_days.
int64_t countProductsNeedingAttention(store::Database& db, const std::string& storeId);

// The same count, kept until this database changes (on this connection or
// another) or the day turns: the frame asks for it on every page, and on a
// large store the count reads every product and batch.
int64_t countProductsNeedingAttentionKept(store::Database& db, const std::string& storeId);

// The store's expiry_warning_days (90 when unset or not positive).
int expiryWarningDays(store::Database& db, const std::string& storeId);

// SQL: the stock of product `p` over the store's active unexpired batches;
// takes the store id as one parameter.
const std::string& unexpiredStockOfProductSql();

}  // namespace kelvane::inventory
