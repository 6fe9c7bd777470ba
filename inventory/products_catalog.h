// The catalogue's reads: every product with the figures derived from its
// stock batches, the till's list, the search box's list, and the paged,
// filtered, sorted read the catalogue screen shows. Nothing here is stored;
// every figure is computed by the query each time, over the batch terms of
// inventory/batch_terms.h:
//
//   stock_quantity     sum of active batch quantities, expired ones included
//   cost_price         average cost: Σ cost × quantity ÷ Σ quantity over
//                      active batches holding stock; null when none
//   last_bought_price  cost of the most recently created active batch with a
//                      cost above 0 whose number does not begin "ADJ-"; 0 when none
//   next_expiry, next_expiry_batch_number
//                      the first active batch holding stock by expiry, an
//                      undated batch first: a product holding any undated
//                      stock shows no next expiry (both null)
//   last_audited       latest reconciled_at of its reconciled, non-deleted counts
//   status             first match: next expiry today or earlier "expired";
//                      stock ≤ 0 "out_of_stock"; stock ≤ reorder level
//                      "low_stock"; else "active"
//
// Every read acts on the active store (Error(not_found, "No store is selected")
// without one) and skips deleted products; a product of another store is not
// found ("Product not found").
#pragma once

#include <optional>
#include <string>

#include "store/database.h"

namespace kelvane::inventory {

using Json = store::Json;

// Every product of the store, newest first, each row every products column
// plus category_name, the figures above, display_name and
// category_display_name.
Json getProductsWithDetails(store::Database& db);

// The same row for one product; Error(not_found, "Product not found").
Json getProductDetails(store::Database& db, const std::string& productId);

// The till's list by name: the products columns (not the clinical texts
// description, indications, contraindications, side_effects,
// storage_conditions, nor deleted_at and the _synced columns) with
// `reorder_level` 10 when it is 0 or null, plus category_name, display_name, `stock` (active
// batches that are not expired), `cost_price` (average cost of those, else
// the last bought price, else 0), `unit_price` (the selling price) and
// `batch_number` (the numbers of those holding stock, in selling order,
// joined by ", ").
Json getProductsWithStock(store::Database& db);

// The search box's list by name: id, name, display_name, generic_name,
// category_id, category_name, manufacturer, strength, dosage_form.
Json getProductList(store::Database& db);

// The figures of one product (not_found as getProductDetails).
std::optional<double> getAverageCostPrice(store::Database& db, const std::string& productId);
double getLastPurchaseCost(store::Database& db, const std::string& productId);

// --- the catalogue screen ---

struct CatalogQuery {
  std::string search;                     // name, generic name, registration number, barcode or id contains it
  std::optional<std::string> categoryId;  // only this category
  std::string status = "all";             // see catalogStatuses()
  std::string sort = "created_at";        // see catalogSortColumns()
  std::optional<std::string> direction;   // "asc" / "desc"; created_at defaults to desc, the rest to asc
  int64_t offset = 0;                     // clamped to ≥ 0
  int64_t limit = 50;                     // clamped to 1..200
  bool canSeeCost = false;                // view_cost_fields: cost columns shown and sortable
  bool canSeeStock = false;               // view_stock_quantities or adjust_stock_counts
};

// The status filters: a product passes when its status equals the filter,
// and also "low_stock" whenever stock ≤ reorder level, "expired" whenever its
// next expiry is today or earlier, "expiring_soon" whenever its next expiry
// is later than today but within 3 calendar months, "stock_owed" whenever it
// has outstanding owed units; "inactive" lists products whose is_active is 0.
const std::vector<std::string>& catalogStatuses();
// The sortable columns; cost_price needs canSeeCost, stock_quantity canSeeStock.
const std::vector<std::string>& catalogSortColumns();

// One page: {rows, total, offset, limit, canSeeCost, canSeeStock, sortable,
// statusCounts: {stock_owed}}. Rows are getProductsWithDetails rows plus
// owed_units; without canSeeCost their cost_price and last_bought_price are
// null, without canSeeStock their stock_quantity and owed_units. Refuses an
// unknown status, sort or direction (invalid_argument naming the value) and
// a sort by a column the user may not see (permission_denied, "You do not
// have permission to sort by <column>").
Json getCatalogPage(store::Database& db, const CatalogQuery& query);

// The statements of one catalogue page (the checks of getCatalogPage made,
// offset and limit clamped): the page, its total and the count of products
// with owed units.
struct CatalogPageSql {
  std::string pageSql, countSql, owedCountSql;
  Json pageParams, countParams, owedCountParams;
  int64_t offset = 0, limit = 0;
};
CatalogPageSql catalogPageSql(const CatalogQuery& query, const std::string& storeId);

// The SQL of getProductsWithDetails and getProductsWithStock, with the store
// id as their one parameter: the benchmark runs them bare as the floor.
const std::string& productsWithDetailsSql();
const std::string& productsWithStockSql();

// Blanks the cost figures of rows (for callers without view_cost_fields).
void hideCostFigures(Json& rows);

}  // namespace kelvane::inventory
