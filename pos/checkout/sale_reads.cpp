/*
 * Answers queries about stored sales with read-only SQL and finishes in C++ what depends on
 * several rows or on tolerances. Lists and single lookups share one select, built from the
 * exported fragments, and then derive stock_owed_status from two of its columns. Transaction
 * details and the daily figures run their own queries. Sales, lines, returns and stock movements
 * marked deleted are left out, and a null mark counts as not deleted.
 */
#include "pos/checkout/sale_reads.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/time_text.h"
#include "pos/checkout/payment.h"
#include "store/error.h"
#include "store/field_error.h"

namespace kelvane::pos {

using Json = nlohmann::json;

// Expects the enclosing query to alias sales as s. Each SUM needs its COALESCE because a sum over
// no rows is NULL, which would make the whole addition NULL for a sale with only products or only
// services.
const char* const SALE_UNIT_COUNT_SQL =
    "(COALESCE((SELECT SUM(si.quantity) FROM sale_items si WHERE si.sale_id = s.id AND COALESCE(si._deleted, 0) = 0), 0)"
    " + COALESCE((SELECT SUM(ss.quantity) FROM sale_services ss WHERE ss.sale_id = s.id "
    "AND COALESCE(ss._deleted, 0) = 0), 0))";

// A line with quantity 5 counts once here but five times in the unit count. COUNT gives 0 over no
// rows, so no COALESCE is needed around it.
const char* const SALE_LINE_COUNT_SQL =
    "((SELECT COUNT(*) FROM sale_items si WHERE si.sale_id = s.id AND COALESCE(si._deleted, 0) = 0)"
    " + (SELECT COUNT(*) FROM sale_services ss WHERE ss.sale_id = s.id AND COALESCE(ss._deleted, 0) = 0))";

// group_concat keeps the order of its ordered sub-select.
const char* const SALE_LINE_NAMES_SQL =
    "(SELECT group_concat(line_name, '||') FROM ("
    "SELECT p.name AS line_name, 0 AS kind, si.rowid AS line_order FROM sale_items si "
    "LEFT JOIN products p ON p.id = si.product_id WHERE si.sale_id = s.id AND COALESCE(si._deleted, 0) = 0 "
    "UNION ALL SELECT ss.service_name, 1, ss.rowid FROM sale_services ss WHERE ss.sale_id = s.id "
    "AND COALESCE(ss._deleted, 0) = 0 ORDER BY kind, line_order))";

// Markups and cuts are summed apart so that they cannot cancel: one unit sold 10 above list and
// another 10 below give 10 and 10, not 0. Differences up to 0.005 and lines without a list price
// are ignored. Unlike the other fragments, this one carries its own column aliases.
const char* const PRICE_ADJUSTMENT_COLUMNS_SQL =
    "COALESCE((SELECT SUM((si.unit_price - si.list_price) * si.quantity) FROM sale_items si WHERE si.sale_id = s.id "
    "AND COALESCE(si._deleted, 0) = 0 AND si.list_price IS NOT NULL AND si.unit_price - si.list_price > 0.005), 0) "
    "AS price_markup_total, "
    "COALESCE((SELECT SUM((si.list_price - si.unit_price) * si.quantity) FROM sale_items si WHERE si.sale_id = s.id "
    "AND COALESCE(si._deleted, 0) = 0 AND si.list_price IS NOT NULL AND si.list_price - si.unit_price > 0.005), 0) "
    "AS price_cut_total";

namespace {

// The text is built once and ends inside the WHERE clause, so callers append conditions with AND
// and must bind the store id first. The left joins keep sales that have no customer or user. A
// blank cashier name falls back to the username, while a missing customer gives an empty name.
const std::string& saleSelect() {
  static const std::string sql =
      std::string("SELECT s.*, TRIM(COALESCE(c.first_name, '') || ' ' || COALESCE(c.last_name, '')) AS customer_name, "
                  "COALESCE(NULLIF(TRIM(COALESCE(u.first_name, '') || ' ' || COALESCE(u.last_name, '')), ''), "
                  "u.username) AS cashier_name, ") +
      SALE_UNIT_COUNT_SQL + " AS item_count, " +
      "COALESCE((SELECT SUM(r.total_refunded) FROM returns r WHERE r.sale_id = s.id AND COALESCE(r._deleted, 0) = 0), 0)"
      " AS total_refunded, " +
      SALE_LINE_NAMES_SQL + " AS item_names, " +
      "ROUND(COALESCE((SELECT SUM(m.quantity) FROM stock_movements m WHERE m.reference_id = s.id "
      "AND m.reference_type = 'backorder' AND COALESCE(m._deleted, 0) = 0), 0), 6) AS stock_originally_owed, "
      "ROUND(COALESCE((SELECT SUM(ABS(m.quantity)) FROM stock_movements m WHERE m.reference_id = s.id "
      "AND m.reference_type = 'backorder_settlement' AND COALESCE(m._deleted, 0) = 0), 0), 6) AS stock_settled, " +
      PRICE_ADJUSTMENT_COLUMNS_SQL +
      " FROM sales s LEFT JOIN customers c ON c.id = s.customer_id LEFT JOIN users u ON u.id = s.user_id"
      " WHERE COALESCE(s._deleted, 0) = 0 AND s.store_id = ?";
  return sql;
}

// A missing key, a null or a value that is not a number reads as 0.
double num(const Json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<double>() : 0;
}

// A stored time bound from a calendar day: its first or last millisecond.
std::string dayBound(const std::string& day, const char* field, bool end) {
  // The length test admits only a bare date, so a full timestamp is refused even if it parses.
  auto ms = platform::parseIsoUtc(day);
  if (day.size() != 10 || !ms)
    throw FieldError(ErrorCode::InvalidArgument, field, std::string("\"") + field + "\" must be a date as YYYY-MM-DD");
  // A day has 86400000 milliseconds; taking one off keeps the next midnight out of an inclusive
  // range.
  return platform::toIsoUtc(end ? *ms + 86400000 - 1 : *ms);
}

void addOwedStatus(Json& sale) {
  sale["stock_owed_status"] = deriveSaleStockOwedStatus(num(sale, "stock_originally_owed"), num(sale, "stock_settled"));
}

// The column name becomes part of the SQL text, so it must be a fixed name, as both callers pass;
// only the value is bound. No match gives JSON null, unlike getTransactionDetails, which throws.
Json oneSale(store::Database& db, const std::string& storeId, const char* column, const std::string& value) {
  Json rows = db.query(saleSelect() + " AND s." + column + " = ?", Json::array({storeId, value}));
  if (rows.empty()) return nullptr;
  addOwedStatus(rows[0]);
  return rows[0];
}

// Removes the binary residue of a subtraction: 0.3 - 0.1 gives 0.19999999999999998, which becomes
// 0.2.
double round6(double x) { return std::round(x * 1e6) / 1e6; }

}  // namespace

// With 5 owed, nothing settled is "open", 2 settled is "partial", and 5 or more is "settled". The
// tolerance fits quantities that the queries round to six decimals.
std::string deriveSaleStockOwedStatus(double originallyOwed, double settled) {
  if (originallyOwed <= 0.000001) return "none";
  double remaining = std::max(0.0, originallyOwed - settled);
  if (remaining <= 0.000001) return "settled";
  if (std::fabs(remaining - originallyOwed) <= 0.000001) return "open";
  return "partial";
}

// Pages run from newest to oldest, with rowid breaking ties between equal creation times so that
// the order is the same from one page to the next.
Json getRecentSales(store::Database& db, const std::string& storeId, const RecentSalesQuery& query) {
  if (query.offset < 0) throw FieldError(ErrorCode::InvalidArgument, "offset", "\"offset\" cannot be negative");
  bool bounded = query.from || query.to;
  // A date bound without a limit gets the largest page instead of 100; an explicit limit applies
  // either way.
  int64_t limit = query.limit.value_or(bounded ? kMaxRecentSalesPage : 100);
  if (limit < 1 || limit > kMaxRecentSalesPage)
    throw FieldError(ErrorCode::InvalidArgument, "limit", "\"limit\" must be between 1 and 500");
  std::string sql = saleSelect();
  // Values are pushed in the order their placeholders are appended, so a new filter must add both
  // together.
  Json params = Json::array({storeId});
  if (query.userId) {
    sql += " AND s.user_id = ?";
    params.push_back(*query.userId);
  }
  if (query.from) {
    sql += " AND s.created_at >= ?";
    params.push_back(dayBound(*query.from, "from", false));
  }
  if (query.to) {
    sql += " AND s.created_at <= ?";
    params.push_back(dayBound(*query.to, "to", true));
  }
  // One row past the page tells whether another page exists.
  sql += " ORDER BY s.created_at DESC, s.rowid DESC LIMIT ? OFFSET ?";
  // A limit of 100 asks for 101 rows: if 101 arrive, the last is dropped and hasMore is true;
  // exactly 100 means this is the last page.
  params.push_back(limit + 1);
  params.push_back(query.offset);
  Json rows = db.query(sql, params);
  bool hasMore = static_cast<int64_t>(rows.size()) > limit;
  if (hasMore) rows.erase(rows.end() - 1);
  for (Json& row : rows) addOwedStatus(row);
  return Json{{"sales", std::move(rows)}, {"hasMore", hasMore}};
}

Json getSaleById(store::Database& db, const std::string& storeId, const std::string& saleId) {
  return oneSale(db, storeId, "id", saleId);
}

Json getSaleByTransactionNumber(store::Database& db, const std::string& storeId, const std::string& number) {
  return oneSale(db, storeId, "transaction_number", number);
}

Json getTransactionDetails(store::Database& db, const std::string& storeId, const std::string& saleId) {
  // The queries below filter by sale id and not by store, so this check is what keeps another
  // store's sale out.
  if (db.query("SELECT 1 FROM sales WHERE id = ? AND store_id = ? AND COALESCE(_deleted, 0) = 0",
               Json::array({saleId, storeId}))
          .empty())
    throw Error(ErrorCode::NotFound, "Sale not found");
  // The left join keeps a line whose product row is gone, with a null name. The fixed order also
  // decides which line takes returned units first.
  Json items = db.query(
      "SELECT si.*, p.name AS product_name, si.cost_price AS med_cost_price FROM sale_items si "
      "LEFT JOIN products p ON p.id = si.product_id WHERE si.sale_id = ? AND COALESCE(si._deleted, 0) = 0 "
      "ORDER BY si.created_at, si.id",
      Json::array({saleId}));
  // Returned quantities are summed per product and not per sale line, so they are spread over the
  // lines further down.
  Json returned = db.query(
      "SELECT ri.product_id, SUM(ri.quantity) AS quantity FROM return_items ri JOIN returns r ON r.id = ri.return_id "
      "WHERE r.sale_id = ? AND COALESCE(r._deleted, 0) = 0 AND COALESCE(ri._deleted, 0) = 0 GROUP BY ri.product_id",
      Json::array({saleId}));
  std::map<std::string, double> toSpread;
  for (const Json& row : returned) toSpread[row["product_id"].get<std::string>()] = num(row, "quantity");

  // Both kinds of movement are grouped into one row per product. ABS makes settlements positive
  // whichever sign they are stored with.
  Json owedRows = db.query(
      "SELECT product_id, ROUND(COALESCE(SUM(CASE WHEN reference_type = 'backorder' THEN quantity END), 0), 6) AS owed, "
      "ROUND(COALESCE(SUM(CASE WHEN reference_type = 'backorder_settlement' THEN ABS(quantity) END), 0), 6) AS settled "
      "FROM stock_movements WHERE reference_id = ? AND reference_type IN ('backorder', 'backorder_settlement') "
      "AND COALESCE(_deleted, 0) = 0 GROUP BY product_id ORDER BY product_id",
      Json::array({saleId}));
  Json reconciliation = Json::array();
  std::map<std::string, Json> owedByProduct;
  for (const Json& row : owedRows) {
    double owed = num(row, "owed"), settled = num(row, "settled");
    Json entry{{"product_id", row["product_id"]},
               {"originally_owed", owed},
               {"settled_units", settled},
               {"outstanding_units", round6(std::max(0.0, owed - settled))}};
    // The copy for the lookup must be taken before the entry is moved into the reconciliation
    // list.
    owedByProduct[row["product_id"].get<std::string>()] = entry;
    reconciliation.push_back(std::move(entry));
  }
  for (Json& item : items) {
    std::string product = item["product_id"].get<std::string>();
    // A reference, so what this line takes is gone for the next line of the same product. With 4
    // returned and lines of 3 and 2, the first shows 3 and the second 1. A product without returns
    // is inserted with 0.
    double& left = toSpread[product];
    double take = std::min(left, num(item, "quantity"));
    item["returned_quantity"] = take;
    left -= take;
    // Owed figures are not spread: every line of a product repeats that product's full figures, so
    // adding them up over lines would count them more than once.
    auto owed = owedByProduct.find(product);
    for (const char* key : {"originally_owed", "settled_units", "outstanding_units"})
      item[key] = owed == owedByProduct.end() ? 0.0 : owed->second[key].get<double>();
  }
  // Returned services point at their own sale line, so their quantities are exact per line and
  // need no spreading.
  Json services = db.query(
      "SELECT ss.*, ss.service_name AS name, ss.total_price AS subtotal, "
      "COALESCE((SELECT SUM(rs.quantity) FROM return_services rs JOIN returns r ON r.id = rs.return_id "
      "WHERE rs.sale_service_id = ss.id AND COALESCE(rs._deleted, 0) = 0 AND COALESCE(r._deleted, 0) = 0), 0) "
      "AS returned_quantity FROM sale_services ss WHERE ss.sale_id = ? AND COALESCE(ss._deleted, 0) = 0 "
      "ORDER BY ss.created_at, ss.id",
      Json::array({saleId}));
  // An aggregate without GROUP BY yields one row even when there are no returns, so reading the
  // first row below is sound.
  Json refunded = db.query(
      "SELECT COALESCE(SUM(total_refunded), 0) AS total FROM returns WHERE sale_id = ? AND COALESCE(_deleted, 0) = 0",
      Json::array({saleId}));
  return Json{{"items", std::move(items)},
              {"returnsData", {{"totalRefunded", num(refunded[0], "total")}}},
              {"stockReconciliation", std::move(reconciliation)},
              {"services", std::move(services)}};
}

// An unknown item, or one of another store, gives an empty array and not an error.
Json getSaleItemBatches(store::Database& db, const std::string& storeId, const std::string& saleItemId) {
  return db.query(
      "SELECT * FROM sale_item_batches WHERE sale_item_id = ? AND store_id = ? AND COALESCE(_deleted, 0) = 0 "
      "ORDER BY created_at, rowid",
      Json::array({saleItemId, storeId}));
}

namespace {

// The stored-time bounds of one day, for `column BETWEEN ? AND ?`.
Json dayParams(const std::string& storeId, const std::string& day) {
  // The order store, first millisecond, last millisecond must match the placeholders of the
  // queries that use it.
  return Json::array({storeId, dayBound(day, "date", false), dayBound(day, "date", true)});
}

}  // namespace

// Totals are gross, as refunds are not taken off. Sales without a method are gathered under an
// empty key, and a day without sales gives an empty object.
Json getSalesTotalsByPaymentMethod(store::Database& db, const std::string& storeId, const std::string& day) {
  Json out = Json::object();
  for (const Json& row : db.query("SELECT COALESCE(payment_method, '') AS method, SUM(total_amount) AS total "
                                  "FROM sales WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 "
                                  "AND transaction_date BETWEEN ? AND ? GROUP BY 1 ORDER BY 1",
                                  dayParams(storeId, day)))
    out[row["method"].get<std::string>()] = num(row, "total");
  return out;
}

int64_t getTransactionCountByDate(store::Database& db, const std::string& storeId, const std::string& day) {
  // COUNT returns a row even for a day without sales, so indexing the first row holds.
  return db.query("SELECT COUNT(*) AS n FROM sales WHERE store_id = ? AND COALESCE(_deleted, 0) = 0 "
                  "AND transaction_date BETWEEN ? AND ?",
                  dayParams(storeId, day))[0]["n"]
      .get<int64_t>();
}

// The day is matched on created_at, where the two functions above use transaction_date. A fully
// refunded sale still counts as a transaction.
Json getDaySalesMetrics(store::Database& db, const std::string& storeId, const std::string& day,
                        const std::optional<std::string>& userId) {
  std::string sql =
      "SELECT s.total_amount, s.payment_status, COALESCE((SELECT SUM(r.total_refunded) FROM returns r WHERE "
      "r.sale_id = s.id AND COALESCE(r._deleted, 0) = 0), 0) AS refunded FROM sales s WHERE s.store_id = ? "
      "AND COALESCE(s._deleted, 0) = 0 AND s.created_at BETWEEN ? AND ?";
  Json params = dayParams(storeId, day);
  if (userId) {
    sql += " AND s.user_id = ?";
    params.push_back(*userId);
  }
  std::vector<SaleAmounts> amounts;
  double net = 0;
  int64_t refunds = 0;
  for (const Json& row : db.query(sql, params)) {
    SaleAmounts a{num(row, "total_amount"), num(row, "refunded")};
    // For sales of 100 with no refund and 300 with 100 refunded, net is 300, refunds 1 and the
    // average basket 150.
    net += calculateNetSaleAmount(a.total, a.refunded);
    // Counts refunded sales, not returns: two returns on one sale add 1. The status test catches a
    // sale marked refunded that has no refunded amount.
    if (a.refunded > 0 || row["payment_status"] == "refunded") ++refunds;
    amounts.push_back(a);
  }
  return Json{{"todaySales", net},
              {"todayTransactions", static_cast<int64_t>(amounts.size())},
              {"todayRefunds", refunds},
              {"avgBasket", calculateAvgBasket(amounts)}};
}

double getPendingResellerCommissionTotal(store::Database& db, const std::string& storeId) {
  // A null redeemed flag counts as pending, matching redeemResellerCommission. Either claim type
  // sets the flag and so takes the sale out of this total.
  Json rows = db.query(
      "SELECT COALESCE(SUM(reseller_commission_amount), 0) AS total FROM sales WHERE store_id = ? "
      "AND COALESCE(_deleted, 0) = 0 AND is_reseller_sale = 1 AND COALESCE(reseller_commission_redeemed, 0) = 0",
      Json::array({storeId}));
  return num(rows[0], "total");
}

}  // namespace kelvane::pos
