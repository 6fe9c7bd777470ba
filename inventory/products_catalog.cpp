// The catalogue's derived figures as SQL; see products_catalog.h.
//
// Every figure is a correlated subquery over the product's batches (indexed
// by product_id), so the same expression serves the whole list and a single
// page. The catalogue page first picks the rowids of its rows (off the
// products index, or, when its filter or sort reads a figure, with only that
// figure worked out for every product) and works out every figure for those
// rows alone.
#include "inventory/products_catalog.h"

#include <algorithm>
#include <set>

#include "inventory/batch_terms.h"
#include "inventory/batches.h"
#include "inventory/movement_types.h"
#include "inventory/products_display.h"
#include "inventory/store_scope.h"
#include "platform/text.h"
#include "store/error.h"
#include "store/name_folding.h"
#include "store/schema.h"

namespace kelvane::inventory {
namespace {

using std::string;

// The product's batches that `terms` (a batch_terms.h fragment) admit.
string batchesOf(const string& extra, const char* terms = kActiveBatchSql) {
  return string("FROM stock_batches b WHERE b.product_id = p.id AND ") + terms + extra;
}

const string& stockQuantitySql() {
  static const string sql = "(SELECT COALESCE(SUM(b.quantity), 0) " + batchesOf("") + ")";
  return sql;
}

const string& averageCostSql(bool sellableOnly) {
  static const string all =
      "(SELECT SUM(COALESCE(b.cost_price, 0) * b.quantity) * 1.0 / SUM(b.quantity) " + batchesOf(" AND b.quantity > 0") + ")";
  static const string sellable = "(SELECT SUM(COALESCE(b.cost_price, 0) * b.quantity) * 1.0 / SUM(b.quantity) " +
                                 batchesOf("", kSellableBatchSql) + ")";
  return sellableOnly ? sellable : all;
}

// Batches numbered "ADJ-" were made by adjustments, not bought.
const string& lastBoughtSql() {
  static const string sql = "COALESCE((SELECT b.cost_price " +
                            batchesOf(" AND b.cost_price > 0 AND COALESCE(substr(b.batch_number, 1, 4), '') <> 'ADJ-' "
                                      "ORDER BY b.created_at DESC, b.rowid DESC LIMIT 1") +
                            "), 0)";
  return sql;
}

// The first batch holding stock by expiry. Undated stock sorts first, so its
// presence hides every date.
const char* kDatedSql = "(b.expiry_date IS NOT NULL AND b.expiry_date <> '')";

string firstToExpireSql(const string& column) {
  return "(SELECT " + column + " " +
         batchesOf(string(" AND b.quantity > 0 ORDER BY ") + kDatedSql + ", b.expiry_date, b.created_at, b.id LIMIT 1") +
         ")";
}

const char* kLastAuditedSql =
    "(SELECT MAX(a.reconciled_at) FROM stock_audits a WHERE a.product_id = p.id AND COALESCE(a._deleted, 0) = 0 "
    "AND a.status = 'reconciled')";

// Per sale: units owed ("backorder" adjustments) less units settled by
// receipts ("backorder_settlement"); a product owes the sum of its sales'
// positive remainders.
string owedPerSaleSql(const char* movements) {
  string owed = string("'") + kBackorderReferenceType + "'";
  string settled = string("'") + kBackorderSettlementReferenceType + "'";
  return "SELECT m.product_id, m.reference_id, SUM(CASE WHEN m.reference_type = " + owed +
         " THEN m.quantity ELSE -ABS(m.quantity) END) AS outstanding FROM " + movements +
         " WHERE m.reference_type IN (" + owed + ", " + settled + ") AND COALESCE(m._deleted, 0) = 0";
}

string owedUnitsSql() {
  return "(SELECT COALESCE(ROUND(SUM(o.outstanding), 6), 0) FROM (" + owedPerSaleSql("stock_movements m") +
         " AND m.product_id = p.id GROUP BY m.product_id, m.reference_id) o WHERE o.outstanding > 0.000001)";
}

// Owed movements are a handful among a store's million, but statistics see
// only a few distinct reference types and would scan the ledger instead; the
// index is one of the read-path indexes every open creates.
string productsWithOwedUnitsSql() {
  return "SELECT o.product_id FROM (" +
         owedPerSaleSql("stock_movements m INDEXED BY idx_stock_movements_reference_type") +
         " AND " + inActiveStoreSql("m") + " GROUP BY m.product_id, m.reference_id) o WHERE o.outstanding > 0.000001";
}

const char* kCategoryJoinSql = " LEFT JOIN categories c ON c.id = p.category_id AND COALESCE(c._deleted, 0) = 0";
const string kStoreProductsSql = " WHERE " + inActiveStoreSql("p") + " AND COALESCE(p._deleted, 0) = 0";

// The catalogue status over a row holding next_expiry, stock_quantity and
// reorder_level. Expiring today counts as expired, the same day boundary as
// kExpiredBatchSql.
string statusSql(const string& row) {
  return "CASE WHEN " + row + "next_expiry IS NOT NULL AND date(" + row + "next_expiry) <= date('now') THEN 'expired' "
         "WHEN " + row + "stock_quantity <= 0 THEN 'out_of_stock' WHEN " + row + "stock_quantity <= COALESCE(" + row +
         "reorder_level, 0) THEN 'low_stock' ELSE 'active' END";
}

// The products of `inner` (rows of products as p, with category_name) with
// every figure and their status, as rows of d.
string withFigures(const string& inner, bool owed) {
  string figures = "SELECT p.*, " + stockQuantitySql() + " AS stock_quantity, " + averageCostSql(false) +
                   " AS cost_price, " + lastBoughtSql() + " AS last_bought_price, " + firstToExpireSql("b.id") +
                   " AS next_batch_id, " + kLastAuditedSql + " AS last_audited" +
                   (owed ? ", " + owedUnitsSql() + " AS owed_units" : string()) + " FROM (" + inner + ") p";
  string dated = "(nb.expiry_date IS NOT NULL AND nb.expiry_date <> '')";
  string expiry = "SELECT f.*, CASE WHEN " + dated + " THEN nb.expiry_date END AS next_expiry, CASE WHEN " + dated +
                  " THEN nb.batch_number END AS next_expiry_batch_number FROM (" + figures +
                  ") f LEFT JOIN stock_batches nb ON nb.id = f.next_batch_id";
  return "SELECT e.*, " + statusSql("e.") + " AS status FROM (" + expiry + ") e";
}

string storeProducts(const string& extraWhere = "") {
  return string("SELECT p.*, p.rowid AS _row, c.name AS category_name FROM products p") + kCategoryJoinSql +
         kStoreProductsSql + extraWhere;
}

// Drops the helper column and names the rows for display.
Json finish(store::Database& db, Json rows) {
  for (Json& row : rows) {
    row.erase("next_batch_id");
    row.erase("_row");
  }
  addDisplayNames(rows, catalogueSettings(db).uppercaseDisplay);
  return rows;
}

Json oneDetailsRow(store::Database& db, const string& productId) {
  static const string sql = "SELECT * FROM (" + withFigures(storeProducts(" AND p.id = ?"), false) + ")";
  Json rows = db.query(sql, Json::array({requireActiveStore(db), productId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, "Product not found");
  return rows[0];
}

// --- the catalogue page ---

struct SortColumn {
  const char* key;
  const char* inner;   // over products p and categories c
  const char* outer;   // over the rows with figures
  bool figure;         // needs the figures of every row
};

const SortColumn kSortColumns[] = {
    {"name", "p.name", "name", false},
    {"category", "COALESCE(c.name, '')", "COALESCE(category_name, '')", false},
    {"cost_price", nullptr, "cost_price", true},
    {"selling_price", "p.selling_price", "selling_price", false},
    {"stock_quantity", nullptr, "stock_quantity", true},
    {"reorder_level", "p.reorder_level", "reorder_level", false},
    {"created_at", "p.created_at", "created_at", false},
};

// Filters that read a figure, over the rows with figures.
string figureFilter(const string& status) {
  if (status == "active" || status == "out_of_stock") return "status = '" + status + "'";
  if (status == "low_stock") return "stock_quantity <= COALESCE(reorder_level, 0)";
  if (status == "expired") return "next_expiry IS NOT NULL AND date(next_expiry) <= date('now')";
  if (status == "expiring_soon")
    return "next_expiry IS NOT NULL AND date(next_expiry) > date('now') AND "
           "date(next_expiry) < date('now', '+3 months')";
  return "";
}

string likePattern(const string& text) {
  string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

int64_t countOf(store::Database& db, const string& sql, const Json& params) {
  Json rows = db.query(sql, params);
  return rows.empty() ? 0 : rows[0]["n"].get<int64_t>();
}

}  // namespace

const string& productsWithDetailsSql() {
  static const string sql = withFigures(storeProducts(), false) + " ORDER BY created_at DESC, id";
  return sql;
}

Json getProductsWithDetails(store::Database& db) {
  return finish(db, db.query(productsWithDetailsSql(), Json::array({requireActiveStore(db)})));
}

Json getProductDetails(store::Database& db, const string& productId) {
  Json rows = Json::array({oneDetailsRow(db, productId)});
  return finish(db, std::move(rows))[0];
}

const string& productsWithStockSql() {
  static const string sql = [] {
    // The till never shows the clinical texts or the sync bookkeeping, and
    // they would be most of what a 100 000-product list carries.
    static const std::set<string> left = {"reorder_level", "description", "indications", "contraindications",
                                          "side_effects", "storage_conditions", "deleted_at", "_synced",
                                          "_synced_at", "_deleted"};
    string columns;
    for (const string& column : store::schemaColumns("products"))
      if (!left.count(column)) columns += "p." + column + ", ";
    string unexpired = string(" AND NOT ") + kExpiredBatchSql;
    return "SELECT " + columns + "CASE WHEN COALESCE(p.reorder_level, 0) = 0 THEN 10 ELSE p.reorder_level END "
           "AS reorder_level, c.name AS category_name, (SELECT COALESCE(SUM(b.quantity), 0) " +
           batchesOf(unexpired) + ") AS stock, COALESCE(" + averageCostSql(true) + ", " + lastBoughtSql() +
           ") AS cost_price, p.selling_price AS unit_price, (SELECT group_concat(n.batch_number, ', ') FROM "
           "(SELECT b.batch_number " +
           batchesOf(string(" AND b.batch_number IS NOT NULL ORDER BY ") + kFefoOrderSql, kSellableBatchSql) +
           ") n) AS batch_number FROM products p" + kCategoryJoinSql + kStoreProductsSql + " ORDER BY p.name, p.id";
  }();
  return sql;
}

Json getProductsWithStock(store::Database& db) {
  Json rows = db.query(productsWithStockSql(), Json::array({requireActiveStore(db)}));
  addDisplayNames(rows, catalogueSettings(db).uppercaseDisplay);
  return rows;
}

Json getProductList(store::Database& db) {
  Json rows = db.query(string("SELECT p.id, p.name, p.generic_name, p.category_id, c.name AS category_name, "
                              "p.manufacturer, p.strength, p.dosage_form FROM products p") +
                           kCategoryJoinSql + kStoreProductsSql + " ORDER BY p.name, p.id",
                       Json::array({requireActiveStore(db)}));
  addDisplayNames(rows, catalogueSettings(db).uppercaseDisplay);
  for (Json& row : rows) row.erase("category_display_name");
  return rows;
}

std::optional<double> getAverageCostPrice(store::Database& db, const string& productId) {
  Json cost = oneDetailsRow(db, productId)["cost_price"];
  if (!cost.is_number()) return std::nullopt;
  return cost.get<double>();
}

double getLastPurchaseCost(store::Database& db, const string& productId) {
  Json cost = oneDetailsRow(db, productId)["last_bought_price"];
  return cost.is_number() ? cost.get<double>() : 0;
}

void hideCostFigures(Json& rows) {
  for (Json& row : rows) {
    row["cost_price"] = nullptr;
    row["last_bought_price"] = nullptr;
  }
}

const std::vector<string>& catalogStatuses() {
  static const std::vector<string> statuses = {"all",     "active",    "inactive",     "expiring_soon",
                                               "expired", "low_stock", "out_of_stock", "stock_owed"};
  return statuses;
}

const std::vector<string>& catalogSortColumns() {
  static const std::vector<string> keys = [] {
    std::vector<string> out;
    for (const SortColumn& column : kSortColumns) out.push_back(column.key);
    return out;
  }();
  return keys;
}

CatalogPageSql catalogPageSql(const CatalogQuery& query, const string& storeId) {
  const auto& statuses = catalogStatuses();
  if (std::find(statuses.begin(), statuses.end(), query.status) == statuses.end())
    throw Error(ErrorCode::InvalidArgument, "Unknown status filter \"" + query.status + "\"");
  const SortColumn* sort = nullptr;
  for (const SortColumn& column : kSortColumns)
    if (query.sort == column.key) sort = &column;
  if (!sort) throw Error(ErrorCode::InvalidArgument, "Unknown sort column \"" + query.sort + "\"");
  if ((query.sort == "cost_price" && !query.canSeeCost) || (query.sort == "stock_quantity" && !query.canSeeStock))
    throw Error(ErrorCode::PermissionDenied, "You do not have permission to sort by " + query.sort);
  string direction = query.direction.value_or(query.sort == "created_at" ? "desc" : "asc");
  if (direction != "asc" && direction != "desc")
    throw Error(ErrorCode::InvalidArgument, "Unknown sort direction \"" + direction + "\"");
  CatalogPageSql out;
  out.offset = std::max<int64_t>(0, query.offset);
  out.limit = std::clamp<int64_t>(query.limit, 1, 200);
  string order = direction == "asc" ? " ASC" : " DESC";

  // Filters on the product row itself.
  string where;
  Json params = Json::array({storeId});
  string search = store::normaliseName(query.search);
  if (!search.empty()) {
    where += " AND (p.name LIKE ? ESCAPE '\\' OR p.generic_name LIKE ? ESCAPE '\\' OR p.nafdac_number LIKE ? "
             "ESCAPE '\\' OR p.barcode LIKE ? ESCAPE '\\' OR p.id LIKE ? ESCAPE '\\')";
    for (int i = 0; i < 5; ++i) params.push_back(likePattern(search));
  }
  if (query.categoryId) {
    where += " AND p.category_id = ?";
    params.push_back(*query.categoryId);
  }
  if (query.status == "inactive") where += " AND COALESCE(p.is_active, 1) = 0";
  if (query.status == "stock_owed") {
    // By rowid, so the store's products are read off their index alone.
    where += " AND p.rowid IN (SELECT op.rowid FROM (" + productsWithOwedUnitsSql() +
             ") owed JOIN products op ON op.id = owed.product_id)";
    params.push_back(storeId);
  }

  string filter = figureFilter(query.status);
  string outerOrder = " ORDER BY " + string(sort->outer) + order + ", _row" + order;
  string ids;
  string count = "SELECT COUNT(*) AS n FROM products p" + string(kStoreProductsSql) + where;
  if (sort->figure || !filter.empty()) {
    // Only the figures the filter and sort read are worked out for every
    // product; the page's rows get the rest.
    string narrow = "SELECT p.rowid AS _row, p.reorder_level, p.created_at, p.name, p.selling_price, c.name AS "
                    "category_name, " + stockQuantitySql() + " AS stock_quantity, " +
                    (query.sort == "cost_price" ? averageCostSql(false) : string("NULL")) + " AS cost_price, " +
                    (filter.empty() ? string("NULL") : firstToExpireSql(string("CASE WHEN ") + kDatedSql +
                                                                          " THEN b.expiry_date END")) +
                    " AS next_expiry FROM products p" + kCategoryJoinSql + kStoreProductsSql + where;
    string rated = "SELECT n.*, " + statusSql("n.") + " AS status FROM (" + narrow + ") n";
    string chosen = "SELECT * FROM (" + rated + ")" + (filter.empty() ? "" : " WHERE " + filter);
    ids = "SELECT _row AS k FROM (" + chosen + ")" + outerOrder + " LIMIT ? OFFSET ?";
    if (!filter.empty()) count = "SELECT COUNT(*) AS n FROM (" + chosen + ")";
  } else {
    // The page's rows are chosen by rowid alone, so the sort carries no
    // whole rows and the default order is read straight off the index:
    // products(created_at, store_id, _deleted), which also answers the
    // store rule's "or no store" that an index led by store_id cannot.
    ids = "SELECT p.rowid AS k FROM products p" + string(kCategoryJoinSql) + kStoreProductsSql + where +
          " ORDER BY " + sort->inner + order + ", p.rowid" + order + " LIMIT ? OFFSET ?";
  }
  string page = "SELECT p.*, p.rowid AS _row, c.name AS category_name FROM (" + ids +
                ") page JOIN products p ON p.rowid = page.k" + kCategoryJoinSql;
  out.pageSql = "SELECT * FROM (" + withFigures(page, true) + ")" + outerOrder;
  out.pageParams = params;
  out.pageParams.push_back(out.limit);
  out.pageParams.push_back(out.offset);
  out.countSql = count;
  out.countParams = params;
  // Driven from the few owed movements, never from the whole product list.
  out.owedCountSql = "SELECT COUNT(DISTINCT owed.product_id) AS n FROM (" + productsWithOwedUnitsSql() +
                     ") owed JOIN products p ON p.id = owed.product_id AND COALESCE(p._deleted, 0) = 0";
  out.owedCountParams = Json::array({storeId});
  return out;
}

Json getCatalogPage(store::Database& db, const CatalogQuery& query) {
  CatalogPageSql sql = catalogPageSql(query, requireActiveStore(db));
  Json rows = finish(db, db.query(sql.pageSql, sql.pageParams));
  int64_t total = countOf(db, sql.countSql, sql.countParams);
  int64_t owed = countOf(db, sql.owedCountSql, sql.owedCountParams);

  if (!query.canSeeCost) hideCostFigures(rows);
  if (!query.canSeeStock)
    for (Json& row : rows) {
      row["stock_quantity"] = nullptr;
      row["owed_units"] = nullptr;
    }
  Json sortable = Json::array();
  for (const SortColumn& column : kSortColumns)
    if ((string(column.key) != "cost_price" || query.canSeeCost) &&
        (string(column.key) != "stock_quantity" || query.canSeeStock))
      sortable.push_back(column.key);
  return Json{{"rows", rows},
              {"total", total},
              {"offset", sql.offset},
              {"limit", sql.limit},
              {"canSeeCost", query.canSeeCost},
              {"canSeeStock", query.canSeeStock},
              {"sortable", sortable},
              {"statusCounts", {{"stock_owed", owed}}}};
}

}  // namespace kelvane::inventory
