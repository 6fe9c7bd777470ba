// Deficits, expiry and stock alerts; see the header.
#include "inventory/alerts.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "inventory/batch_terms.h"
#include "inventory/movements.h"
#include "inventory/store_scope.h"

namespace kelvane::inventory {
namespace {

using store::Json;

const std::string kActive = kActiveBatchSql;

// Products the lists may name: not deleted and switched on.
const std::string kListedProductSql =
    "COALESCE(p._deleted, 0) = 0 AND COALESCE(p.is_active, 1) = 1 AND " + inActiveStoreSql("p");

}  // namespace

// The subquery refers to the outer alias p, so it works only inside a query that names products p.
// A product without matching batches gets 0 rather than NULL, which keeps it in comparisons with a
// reorder level. The text is built once, on the first call.
const std::string& unexpiredStockOfProductSql() {
  static const std::string sql =
      "(SELECT COALESCE(SUM(b.quantity), 0) FROM stock_batches b WHERE b.product_id = p.id AND "
      "" + inActiveStoreSql("b") + " AND " +
      kActive + " AND NOT " + kExpiredBatchSql + ")";
  return sql;
}

// Movements are summed per batch and compared with the stored quantity. With +10 in and -13 out
// the total is -3, so a batch storing 0 is listed with a deficit of 3. Had it stored 12, more than
// the 10 that came in, it would be left out, since its stock does not come from these movements
// alone. The id settles the order of equal totals.
Json getBatchDeficits(store::Database& db, const std::string& storeId) {
  return db.query(
      "SELECT b.id AS batch_id, b.batch_number, b.product_id, p.name AS product_name, -t.total AS deficit, "
      "t.latest AS latest_movement_date FROM stock_batches b "
      "JOIN products p ON p.id = b.product_id AND COALESCE(p._deleted, 0) = 0 "
      "JOIN (SELECT stock_batch_id, SUM(quantity) AS total, "
      "SUM(CASE WHEN quantity > 0 THEN quantity ELSE 0 END) AS inbound, MAX(movement_date) AS latest "
      "FROM stock_movements WHERE stock_batch_id IS NOT NULL AND COALESCE(_deleted, 0) = 0 GROUP BY stock_batch_id) t "
      "ON t.stock_batch_id = b.id "
      "WHERE " + inActiveStoreSql("b") + " AND " +
          kActive + " AND t.total < 0 AND b.quantity <= t.inbound ORDER BY t.total ASC, b.id",
      Json::array({storeId}));
}

namespace {

// Shared by the count and the list so that both pick the same batches. Its parameters are the
// store id, then the date window.
const std::string& expiringBatchesFromSql() {
  static const std::string sql =
      " FROM stock_batches b JOIN products p ON p.id = b.product_id AND COALESCE(p._deleted, 0) = 0 WHERE " +
      inActiveStoreSql("b") +
      " AND COALESCE(b._deleted, 0) = 0 AND b.quantity > 0 AND b.expiry_date IS NOT NULL AND b.expiry_date <> '' "
      "AND date(b.expiry_date) <= date('now', ?)";
  return sql;
}

// Both dates are cut to whole days before subtracting, so a batch expiring today has 0 days left
// at any hour and one from yesterday has -1. The tail follows the ORDER BY, so a parameter in it
// is bound last.
std::string expiringBatchesSql(const std::string& tail) {
  return "SELECT b.*, p.name AS product_name, p.base_unit, date(b.expiry_date) AS expiry_day, "
         "CAST(julianday(date(b.expiry_date)) - julianday(date('now')) AS INTEGER) AS days_left" +
         expiringBatchesFromSql() + " ORDER BY date(b.expiry_date), b.id" + tail;
}

// Builds an SQLite date modifier such as "+90 days". The plus sign is fixed, so days must be zero
// or more.
std::string windowOf(int days) { return "+" + std::to_string(days) + " days"; }

}  // namespace

Json getExpiringBatches(store::Database& db, const std::string& storeId, int days) {
  return db.query(expiringBatchesSql(""), Json::array({storeId, windowOf(days)}));
}

ExpiringBatchesHead getExpiringBatchesHead(store::Database& db, const std::string& storeId, int days, int64_t limit) {
  ExpiringBatchesHead head;
  // The total needs its own query because the rows below stop at the limit. COUNT returns one row
  // even when nothing matches, so [0] exists.
  head.total = db.query("SELECT COUNT(*) AS n" + expiringBatchesFromSql(), Json::array({storeId, windowOf(days)}))[0]["n"]
                   .get<int64_t>();
  head.rows = db.query(expiringBatchesSql(" LIMIT ?"), Json::array({storeId, windowOf(days), limit}));
  return head;
}

// Compares moments rather than days, unlike the expiring list above. A plain date means midnight
// UTC, so a batch dated today already lies before now and is not listed, and one 1.9 days ahead
// shows 1.
Json getExpiryAlerts(store::Database& db, const std::string& storeId) {
  return db.query(
      "SELECT b.id AS batch_id, b.batch_number, b.product_id, p.name AS product_name, b.expiry_date, b.quantity, "
      "CAST(julianday(b.expiry_date) - julianday('now') AS INTEGER) AS days_left FROM stock_batches b "
      "JOIN products p ON p.id = b.product_id AND COALESCE(p._deleted, 0) = 0 "
      "WHERE " + inActiveStoreSql("b") + " AND " +
          kActive +
          " AND b.quantity > 0 AND b.expiry_date IS NOT NULL AND b.expiry_date <> '' "
          "AND julianday(b.expiry_date) BETWEEN julianday('now') AND julianday('now') + 30 "
          "ORDER BY b.expiry_date, b.id LIMIT 5",
      Json::array({storeId}));
}

Json getLowStockAlerts(store::Database& db, const std::string& storeId) {
  // The outer SELECT lets the computed quantity be filtered and sorted by name without repeating
  // the subquery. The store id is bound twice, once for the stock and once for the product filter.
  return db.query("SELECT * FROM (SELECT p.id AS product_id, p.name AS product_name, " +
                      unexpiredStockOfProductSql() +
                      " AS quantity, p.reorder_level AS threshold, p.base_unit FROM products p WHERE " +
                      kListedProductSql +
                      " AND p.reorder_level > 0) WHERE quantity <= threshold ORDER BY quantity, product_name LIMIT 5",
                  Json::array({storeId, storeId}));
}

Json getOversoldAlerts(store::Database& db, const std::string& storeId) {
  if (!movementLogIsComplete(db, storeId)) return Json::array();
  std::map<std::string, Json> byProduct;
  for (const Json& d : getBatchDeficits(db, storeId)) {
    std::string id = d["product_id"].get<std::string>();
    auto it = byProduct.find(id);
    // The first deficit of a product creates its row and later ones add to it: batches short by 3
    // and 4 give one row with 7.
    if (it == byProduct.end()) {
      byProduct[id] = Json{{"product_id", id},
                           {"product_name", d["product_name"]},
                           {"deficit", d["deficit"]},
                           {"latest_movement_date", d["latest_movement_date"]}};
      continue;
    }
    Json& row = it->second;
    row["deficit"] = row["deficit"].get<int64_t>() + d["deficit"].get<int64_t>();
    // Keeps the latest date, compared as text. A missing date never replaces a known one, and a
    // known one always replaces a missing one.
    if (d["latest_movement_date"].is_string() &&
        (!row["latest_movement_date"].is_string() || d["latest_movement_date"] > row["latest_movement_date"]))
      row["latest_movement_date"] = d["latest_movement_date"];
  }
  std::vector<Json> rows;
  // The map yields products in id order, and the stable sort keeps that order among equal
  // deficits, so the five chosen do not vary between calls.
  for (auto& [id, row] : byProduct) rows.push_back(std::move(row));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return a["deficit"].get<int64_t>() > b["deficit"].get<int64_t>(); });
  Json out = Json::array();
  for (size_t i = 0; i < rows.size() && i < 5; ++i) out.push_back(rows[i]);
  return out;
}

int expiryWarningDays(store::Database& db, const std::string& storeId) {
  Json rows = db.query("SELECT expiry_warning_days AS d FROM stores WHERE id = ?", Json::array({storeId}));
  // An unknown store, a NULL and a value that is not a whole number all fall back to 90, as do
  // zero and negative numbers.
  if (rows.empty() || !rows[0]["d"].is_number_integer() || rows[0]["d"].get<int64_t>() <= 0) return 90;
  return static_cast<int>(rows[0]["d"].get<int64_t>());
}

int64_t countProductsNeedingAttention(store::Database& db, const std::string& storeId) {
  int days = expiryWarningDays(db, storeId);
  // Each product is tested once with an OR, and EXISTS stops at one matching batch, so a product
  // that is low and has three expiring batches still counts as 1. The store id is bound three
  // times, for the product filter, the stock sum and the batch test, and the window comes last.
  Json rows = db.query(
      "SELECT COUNT(*) AS n FROM products p WHERE " + std::string(kListedProductSql) +
          " AND ((p.reorder_level > 0 AND " + unexpiredStockOfProductSql() +
          " <= p.reorder_level) OR EXISTS (SELECT 1 FROM stock_batches b WHERE b.product_id = p.id AND "
          "" + inActiveStoreSql("b") + " AND COALESCE(b._deleted, 0) = 0 AND b.quantity > 0 AND "
          "b.expiry_date IS NOT NULL AND b.expiry_date <> '' AND date(b.expiry_date) <= date('now', ?)))",
      Json::array({storeId, storeId, storeId, "+" + std::to_string(days) + " days"}));
  return rows[0]["n"].get<int64_t>();
}

int64_t countProductsNeedingAttentionKept(store::Database& db, const std::string& storeId) {
  // total_changes() moves with every write of this connection, data_version
  // with every commit of another; the day decides which batches expire.
  Json stamp = db.query("SELECT total_changes() AS own, (SELECT data_version FROM pragma_data_version) AS other, "
                        "date('now') AS day")[0];
  // The path is part of the key because the kept counts are shared by the whole process, which may
  // open more than one database.
  auto key = std::make_tuple(db.path(), storeId);
  static std::mutex mutex;
  static std::map<std::tuple<std::string, std::string>, std::pair<Json, int64_t>> kept;
  {
    // The lock is held only for the lookup, so a slow count for one store does not hold up callers
    // asking about another. Two callers may then count at the same time, and the later one simply
    // overwrites the entry.
    std::lock_guard<std::mutex> lock(mutex);
    auto it = kept.find(key);
    if (it != kept.end() && it->second.first == stamp) return it->second.second;
  }
  int64_t count = countProductsNeedingAttention(db, storeId);
  std::lock_guard<std::mutex> lock(mutex);
  // Stores the stamp read before counting. If a write lands during the count, the next stamp
  // differs and the count is done again; a stamp read afterwards could mark an old count as
  // current.
  kept[key] = {stamp, count};
  return count;
}

}  // namespace kelvane::inventory
