// The sale history reads of the till: the "Recent Sales" list, one sale, a
// sale's lines with what was returned and what is still owed, a line's batch
// draws and the reseller commission not yet paid out. Every read is limited
// to one store and to rows that are not soft-deleted.
//
// Dates: `from` and `to` are calendar days "YYYY-MM-DD" read in UTC, the
// time zone every stored time is written in (the core has no local-time
// port yet).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace kelvane::pos {

// The sale-list fragments reports share: units sold, lines, line names
// ("||"-joined products then services) and the two price-adjustment columns,
// each over the sale aliased `s`, leaving out deleted lines.
extern const char* const SALE_UNIT_COUNT_SQL;
extern const char* const SALE_LINE_COUNT_SQL;
extern const char* const SALE_LINE_NAMES_SQL;
extern const char* const PRICE_ADJUSTMENT_COLUMNS_SQL;

struct RecentSalesQuery {
  std::optional<std::string> userId;  // only this cashier's sales
  std::optional<std::string> from;    // "YYYY-MM-DD", inclusive
  std::optional<std::string> to;      // "YYYY-MM-DD", inclusive
  int64_t offset = 0;
  std::optional<int64_t> limit;       // default 100, or 500 with a date bound
};

inline constexpr int64_t kMaxRecentSalesPage = 500;

// {sales, hasMore}: newest first by created_at, each with customer_name,
// cashier_name, item_count, total_refunded, item_names,
// stock_originally_owed, stock_settled, stock_owed_status,
// price_markup_total and price_cut_total. Refuses (invalid_argument) a date
// that is not "YYYY-MM-DD", a negative offset and a limit outside 1–500.
nlohmann::json getRecentSales(store::Database& db, const std::string& storeId, const RecentSalesQuery& query);

// "none", "settled", "open" or "partial" from the owed and settled units.
std::string deriveSaleStockOwedStatus(double originallyOwed, double settled);

// One sale with customer_name and item_count, or null.
nlohmann::json getSaleById(store::Database& db, const std::string& storeId, const std::string& saleId);
nlohmann::json getSaleByTransactionNumber(store::Database& db, const std::string& storeId,
                                          const std::string& transactionNumber);

// {items, returnsData: {totalRefunded}, stockReconciliation, services}; see
// pos/README.md. Throws Error(not_found, "Sale not found") for a sale that is
// not the store's.
nlohmann::json getTransactionDetails(store::Database& db, const std::string& storeId, const std::string& saleId);

// The batch draws of one sale line.
nlohmann::json getSaleItemBatches(store::Database& db, const std::string& storeId, const std::string& saleItemId);

// Per payment_method, Σ total_amount of the sales whose transaction_date
// falls on `day` ("YYYY-MM-DD"): {method: total}.
nlohmann::json getSalesTotalsByPaymentMethod(store::Database& db, const std::string& storeId, const std::string& day);
int64_t getTransactionCountByDate(store::Database& db, const std::string& storeId, const std::string& day);

// The "Recent Sales" metric cards over the sales created on `day` (only
// `userId`'s when given): {todaySales (Σ net amounts), todayTransactions,
// todayRefunds (sales with a refund above 0 or status "refunded"),
// avgBasket}.
nlohmann::json getDaySalesMetrics(store::Database& db, const std::string& storeId, const std::string& day,
                                  const std::optional<std::string>& userId);

// Σ reseller_commission_amount over reseller sales not yet redeemed.
double getPendingResellerCommissionTotal(store::Database& db, const std::string& storeId);

}  // namespace kelvane::pos
