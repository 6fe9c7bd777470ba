// The batch quantity rule over the stock_movements ledger; see the header for
// when it runs and why carve-out batches are carried forward.
#include "inventory/batch_quantity.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "store/write_path.h"

namespace kelvane::inventory {
namespace {

// Stock figures are whole base units, but rows restored from old backups or
// pulled from the cloud may carry a REAL; such a value counts rounded.
int64_t wholeUnits(const store::Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number()) return static_cast<int64_t>(std::llround(value.get<double>()));
  return 0;
}

bool truthy(const store::Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  return false;
}

// After a movement row was written or marked deleted: the batch's new figure,
// through the write path.
void followMovement(store::Database& db, const store::WriteEvent& event) {
  const store::Json& row = event.row;
  if (truthy(row.value("_deleted", store::Json(0)))) return;  // a deleted movement counts for nothing
  auto batch = row.find("stock_batch_id");
  if (batch == row.end() || !batch->is_string() || batch->get_ref<const std::string&>().empty()) return;
  const std::string& batchId = batch->get_ref<const std::string&>();
  bool deleting = event.kind == store::WriteKind::SoftDelete;
  auto resolved =
      resolveBatchQuantity(db, batchId, movementChange(wholeUnits(row.value("quantity", store::Json(0))), deleting));
  if (!resolved || resolved->quantity == resolved->stored) return;
  store::update(db, "stock_batches", batchId, store::Json{{"quantity", resolved->quantity}}, event.options);
}

}  // namespace

int64_t onHandFromLog(const std::vector<int64_t>& quantities) {
  int64_t total = 0;
  for (int64_t q : quantities) {
    if (__builtin_add_overflow(total, q, &total))
      total = q > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return std::max<int64_t>(0, total);
}

StockChange movementChange(int64_t quantity, bool deleting) {
  int64_t inbound = std::max<int64_t>(0, quantity);
  if (deleting) return StockChange{-quantity, -inbound};
  return StockChange{quantity, inbound};
}

std::optional<BatchQuantity> resolveBatchQuantity(store::Database& db, const std::string& batchId,
                                                  const StockChange& change) {
  // The stored figure and the ledger's sums in one statement: this runs for
  // every batch a sale draws, inside the sale's transaction.
  store::Json batch = db.query(
      "SELECT b.quantity, l.total, l.inbound FROM stock_batches b, (SELECT COALESCE(SUM(m.quantity), 0) AS total, "
      "COALESCE(SUM(CASE WHEN m.quantity > 0 THEN m.quantity ELSE 0 END), 0) AS inbound FROM stock_movements m "
      "WHERE m.stock_batch_id = ?1 AND COALESCE(m._deleted, 0) = 0) l WHERE b.id = ?1",
      store::Json::array({batchId}));
  if (batch.empty()) return std::nullopt;
  int64_t stored = wholeUnits(batch[0]["quantity"]);
  int64_t total = wholeUnits(batch[0]["total"]);
  int64_t inbound = wholeUnits(batch[0]["inbound"]);

  BatchQuantity out;
  out.stored = stored;
  out.carveOut = stored > inbound - change.inbound;
  out.quantity = out.carveOut ? std::max<int64_t>(0, stored + change.delta) : std::max<int64_t>(0, total);
  return out;
}

void recomputeBatchQuantities(store::Database& db, const std::map<std::string, StockChange>& changes) {
  if (changes.empty()) return;
  bool changed = false;
  db.withinTransaction([&] {
    for (const auto& [batchId, change] : changes) {
      auto resolved = resolveBatchQuantity(db, batchId, change);
      if (!resolved || resolved->quantity == resolved->stored) continue;
      db.execute("UPDATE stock_batches SET quantity = ? WHERE id = ?",
                 store::Json::array({resolved->quantity, batchId}));
      changed = true;
    }
  });
  if (changed) db.queueTableInvalidation("stock_batches");
}

void registerWriteRules() { store::registerAfterWriteHook("stock_movements", followMovement); }

}  // namespace kelvane::inventory
