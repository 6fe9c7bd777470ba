// applyStockDelta; see the header.
#include "inventory/stock_delta.h"

#include <cmath>

#include "inventory/batches.h"
#include "inventory/movements.h"
#include "store/field_error.h"

namespace kelvane::inventory {

std::vector<std::string> applyStockDelta(store::Database& db, const std::string& storeId, const StockDelta& change,
                                         const store::WriteOptions& options) {
  // The cost is checked before the zero test, so a bad cost is refused even when nothing would
  // move. A zero delta, on the other hand, returns before the product is looked up.
  if (!std::isfinite(change.unitCost) || change.unitCost < 0)
    throw FieldError(ErrorCode::InvalidArgument, "unitCost", "Unit cost must be 0 or more");
  std::vector<std::string> ids;
  if (change.delta == 0) return ids;
  return db.withinTransaction([&] {
    requireStoreProduct(db, storeId, change.productId);
    // Read once, so all movements of one change carry the same time.
    const std::string now = store::isoNow(db);
    auto write = [&](const std::string& batchId, int64_t quantity, const std::string& reason) {
      ids.push_back(writeMovement(db, storeId,
                                  NewMovement{change.productId, batchId, "adjustment", quantity, change.unitCost,
                                              change.referenceType, change.referenceId, reason, change.performedBy,
                                              now},
                                  options));
    };
    if (change.delta > 0) {
      store::Json target = getOrCreateTargetBatchForProduct(db, storeId, change.productId, change.unitCost,
                                                            change.batchNumberPrefix, options);
      write(target["id"].get<std::string>(), change.delta, change.reason);
      return ids;
    }
    int64_t left = -change.delta;
    // Each batch gives what it holds until the need is met: -4 over batches of 2 and 5 draws 2,
    // then 2, and leaves 3 in the second.
    for (const store::Json& batch : getBatchesForProduct(db, storeId, change.productId)) {
      if (left == 0) break;
      int64_t draw = std::min(batch["quantity"].get<int64_t>(), left);
      write(batch["id"].get<std::string>(), -draw, change.reason);
      left -= draw;
    }
    // For -5 with only 2 sellable, the remaining 3 go here under the shortfall reason. The batch
    // found may be one just drawn from, which then gets two movements. With no active batch the
    // rest goes unrecorded, and the ids cover less than the delta.
    if (left > 0) {
      store::Json last = getAnyActiveBatchForProduct(db, storeId, change.productId, true);
      if (!last.is_null()) write(last["id"].get<std::string>(), -left, change.shortfallReason.value_or(change.reason));
    }
    return ids;
  });
}

}  // namespace kelvane::inventory
