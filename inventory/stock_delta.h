// Placing stock that arrives or leaves without a chosen batch (adjustments
// and counts): an increase goes whole to the product's target batch, a
// decrease is drawn from sellable batches first expiry first, and whatever
// no batch held is written on the batch updated last, so the shortfall stays
// visible in its ledger instead of being lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/write_path.h"

namespace kelvane::inventory {

struct StockDelta {
  std::string productId;
  int64_t delta = 0;
  double unitCost = 0;
  std::string reason;
  std::optional<std::string> shortfallReason;  // the reason when absent
  std::optional<std::string> referenceId;
  std::optional<std::string> referenceType;
  std::string batchNumberPrefix;  // "ADJ" when empty
  std::optional<std::string> performedBy;
};

// Writes the "adjustment" movements of `change` and returns their ids (none
// for a zero delta, and no shortfall row when the product has no active
// batch at all). Joins the caller's transaction or opens one. Refuses a
// product not in the store and a unit cost that is negative or not finite
// ("Unit cost must be 0 or more").
std::vector<std::string> applyStockDelta(store::Database& db, const std::string& storeId, const StockDelta& change,
                                         const store::WriteOptions& options = {});

}  // namespace kelvane::inventory
