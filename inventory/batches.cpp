// Batch reads and the cost correction; see the header.
#include "inventory/batches.h"

#include "inventory/cents.h"

#include <cmath>

#include "inventory/batch_terms.h"
#include "inventory/store_scope.h"
#include "platform/time_text.h"
#include "store/field_error.h"

namespace kelvane::inventory {
namespace {

using store::Json;

// Rows written before stores were scoped carry no store; they belong to the device's store.
const std::string kBatchOfStoreSql = inActiveStoreSql("b");

// Binds the product id first and the store id second, so the store test must stay right after
// product_id and condition must bring no placeholder of its own. Condition, order, limit and
// columns are pasted in as SQL text, so callers pass constants; limit needs its leading space.
Json batchesWhere(store::Database& db, const std::string& storeId, const std::string& productId,
                  const std::string& condition, const std::string& order, const char* limit = "",
                  const char* columns = "b.*") {
  return db.query(std::string("SELECT ") + columns + " FROM stock_batches b WHERE b.product_id = ? AND " +
                      kBatchOfStoreSql + " AND " + condition + " ORDER BY " + order + limit,
                  Json::array({productId, storeId}));
}

// Unlike the sellable test this lets empty batches through, which matters when stock is to be
// added to a batch and not drawn from it.
std::string activeUnexpired() { return std::string(kActiveBatchSql) + " AND NOT " + kExpiredBatchSql; }

}  // namespace


std::string requireActiveStore(store::Database& db) {
  auto store = db.getActiveStoreId();
  if (!store || store->empty()) throw Error(ErrorCode::NotFound, "No store is selected");
  return *store;
}

namespace {
// An unknown id, a deleted product and another store's product end in the same NotFound error, so
// callers cannot tell them apart.
Json storeProduct(store::Database& db, const std::string& storeId, const std::string& productId, const char* columns) {
  Json rows = db.query(std::string("SELECT ") + columns +
                           " FROM products WHERE id = ? AND COALESCE(_deleted, 0) = 0 AND " + inActiveStoreSql(""),
                       Json::array({productId, storeId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, kProductNotFound);
  return rows[0];
}
}  // namespace

Json requireStoreProduct(store::Database& db, const std::string& storeId, const std::string& productId) {
  return storeProduct(db, storeId, productId, "*");
}

void checkStoreProduct(store::Database& db, const std::string& storeId, const std::string& productId) {
  storeProduct(db, storeId, productId, "id");
}

Json getBatchesForProduct(store::Database& db, const std::string& storeId, const std::string& productId) {
  return batchesWhere(db, storeId, productId, kSellableBatchSql, kFefoOrderSql);
}

// Uses the same condition and order as getBatchesForProduct, so quantities drawn down this list
// follow first expiry first out too.
Json getSellableBatchQuantities(store::Database& db, const std::string& storeId, const std::string& productId) {
  return batchesWhere(db, storeId, productId, kSellableBatchSql, kFefoOrderSql, "", "b.id, b.quantity");
}

Json getAllActiveBatchesForProduct(store::Database& db, const std::string& storeId, const std::string& productId) {
  return batchesWhere(db, storeId, productId, activeUnexpired(), kFefoOrderSql);
}

// Picks the batch changed last, not the one expiring first. includeExpired lifts the expiry test
// only, so deleted and inactive batches stay out, and the result is JSON null when nothing
// matches.
Json getAnyActiveBatchForProduct(store::Database& db, const std::string& storeId, const std::string& productId,
                                 bool includeExpired) {
  // id last so that equal times (one transaction, one clock tick) still give one answer.
  Json rows = batchesWhere(db, storeId, productId, includeExpired ? kActiveBatchSql : activeUnexpired(),
                           "b.updated_at DESC, b.created_at DESC, b.id DESC", " LIMIT 1");
  return rows.empty() ? Json(nullptr) : rows[0];
}

// Reuses the first unexpired active batch in expiry order, even one at quantity 0, and then
// ignores unitCost and the prefix. Otherwise it inserts an empty batch with no expiry, numbered by
// prefix and UTC date.
Json getOrCreateTargetBatchForProduct(store::Database& db, const std::string& storeId, const std::string& productId,
                                      double unitCost, const std::string& batchNumberPrefix,
                                      const store::WriteOptions& options) {
  Json first = batchesWhere(db, storeId, productId, activeUnexpired(), kFefoOrderSql, " LIMIT 1");
  if (!first.empty()) return first[0];
  std::string prefix = batchNumberPrefix.empty() ? "ADJ" : batchNumberPrefix;
  store::WriteOptions write = options;
  write.storeId = storeId;
  // The quantity starts at 0 so that stock can arrive through movements; units written straight on
  // the row would make the batch a carve-out.
  std::string id = store::insert(db, "stock_batches",
                                 Json{{"product_id", productId},
                                      {"batch_number", prefix + "-" + platform::utcDate(db.ports().clock.nowMs())},
                                      {"quantity", 0},
                                      {"cost_price", unitCost},
                                      {"is_active", 1},
                                      {"store_id", storeId}},
                                 write);
  return db.query("SELECT * FROM stock_batches WHERE id = ?", Json::array({id}))[0];
}

// Counts expired batches too, so the figure can be above what may be sold: 4 good units and 3
// expired ones give 7. No batch at all gives 0.
int64_t getProductStockQuantity(store::Database& db, const std::string& storeId, const std::string& productId) {
  Json rows = db.query("SELECT COALESCE(SUM(b.quantity), 0) AS n FROM stock_batches b WHERE b.product_id = ? AND " +
                           std::string(kBatchOfStoreSql) + " AND " + kActiveBatchSql,
                       Json::array({productId, storeId}));
  return rows[0]["n"].get<int64_t>();
}

// Lists empty, inactive and expired batches as well. days_to_expiry is fractional, negative once
// the date has passed and null without a date. SQLite sorts nulls first, so batches with a null
// expiry lead the list. The supplier join keeps a batch whose supplier is deleted, with a null
// name.
Json getStockBatchesForProductDetails(store::Database& db, const std::string& storeId, const std::string& productId) {
  return db.query(
      "SELECT b.*, s.name AS supplier_name, CASE WHEN b.expiry_date IS NOT NULL AND b.expiry_date <> '' "
      "THEN julianday(b.expiry_date) - julianday('now') END AS days_to_expiry FROM stock_batches b "
      "LEFT JOIN suppliers s ON s.id = b.supplier_id AND COALESCE(s._deleted, 0) = 0 "
      "WHERE b.product_id = ? AND " +
          std::string(kBatchOfStoreSql) + " AND COALESCE(b._deleted, 0) = 0 ORDER BY b.expiry_date ASC, b.created_at",
      Json::array({productId, storeId}));
}

Json getAvailableStockBatches(store::Database& db, const std::string& storeId) {
  return db.query(
      "SELECT b.*, p.name AS product_name, p.strength, p.selling_price FROM stock_batches b "
      "JOIN products p ON p.id = b.product_id AND COALESCE(p._deleted, 0) = 0 "
      "WHERE " +
          std::string(kBatchOfStoreSql) + " AND COALESCE(b._deleted, 0) = 0 AND b.quantity > 0 ORDER BY " +
          kFefoOrderSql,
      Json::array({storeId}));
}

Json requireStoreBatch(store::Database& db, const std::string& storeId, const std::string& batchId) {
  Json rows = db.query("SELECT b.* FROM stock_batches b WHERE b.id = ? AND " + std::string(kBatchOfStoreSql) +
                           " AND COALESCE(b._deleted, 0) = 0",
                       Json::array({batchId, storeId}));
  if (rows.empty()) throw Error(ErrorCode::NotFound, kBatchGone);
  return rows[0];
}

double checkedCostPrice(double value) {
  // The isfinite test is needed for NaN, which would slip past both comparisons. The range is
  // checked before rounding, so -0.001 is refused although it is nearly 0.
  if (!std::isfinite(value) || value < 0 || value > kMaxCostPrice) throw FieldError(ErrorCode::InvalidArgument, "costPrice", kCostPriceRange);
  return roundToCents(value);
}

CostCorrection correctBatchCostPrice(store::Database& db, const std::string& storeId, const std::string& batchId,
                                     double costPrice) {
  double next = checkedCostPrice(costPrice);
  // Reading and updating in one transaction ties the previous cost in the result and the audit
  // entry to the value this update replaces.
  return db.withinTransaction([&] {
    Json batch = requireStoreBatch(db, storeId, batchId);
    CostCorrection out;
    out.previous = batch["cost_price"].is_number() ? batch["cost_price"].get<double>() : 0;
    out.costPrice = next;
    // Costs equal to the cent write nothing. A cost that is not a number reads as 0, so the second
    // test lets a correction to 0 still be stored for such a batch.
    if (roundToCents(out.previous) == next && batch["cost_price"].is_number()) return out;
    store::WriteOptions options;
    options.storeId = storeId;
    options.action = kBatchCostCorrectedAction;
    options.auditDetails = Json{{"product_id", batch["product_id"]},
                                {"batch_number", batch["batch_number"]},
                                {"previous_cost_price", batch["cost_price"]}};
    store::update(db, "stock_batches", batchId, Json{{"cost_price", next}}, options);
    out.changed = true;
    return out;
  });
}

}  // namespace kelvane::inventory
