// Stock batches of a product and the figures read from them: which batches
// may be sold from, which one stock without a chosen batch goes to, the
// product's on-hand total, the batch list of the detail panel and the cost
// correction. The terms (active, expired, sellable, FEFO order) come from
// batch_terms.h; quantities change only through movements (batch_quantity.h).
//
// Every function acts for `storeId`: a product or batch of another store is
// answered as not found.
#pragma once

#include <optional>
#include <string>

#include "store/database.h"
#include "store/write_path.h"

namespace kelvane::inventory {

inline constexpr const char* kProductNotFound = "Product not found";
inline constexpr const char* kBatchGone = "This batch no longer exists.";
inline constexpr const char* kCostPriceRange = "Enter a cost price of 0 or more.";
inline constexpr double kMaxCostPrice = 1000000000;
inline constexpr const char* kBatchCostCorrectedAction = "BATCH_COST_CORRECTED";
// The most base units one movement, line, count or change may carry: far
// above any shelf, and small enough that no sum of them overflows.
inline constexpr int64_t kMaxStockUnits = 1000000000;
inline constexpr const char* kTooManyUnits = "A stock quantity cannot exceed 1,000,000,000 units";

// The active store, or Error(not_found, "No store is selected").
std::string requireActiveStore(store::Database& db);

// The product row (not deleted) of the store, or Error(not_found, "Product not found").
store::Json requireStoreProduct(store::Database& db, const std::string& storeId, const std::string& productId);

// requireStoreProduct without reading the row, for writers that only need the check.
void checkStoreProduct(store::Database& db, const std::string& storeId, const std::string& productId);

// Sellable batches in FEFO order.
store::Json getBatchesForProduct(store::Database& db, const std::string& storeId, const std::string& productId);
// The same batches with only their id and quantity, for the draws that need no more.
store::Json getSellableBatchQuantities(store::Database& db, const std::string& storeId, const std::string& productId);
// Active, unexpired batches of any quantity in FEFO order.
store::Json getAllActiveBatchesForProduct(store::Database& db, const std::string& storeId,
                                          const std::string& productId);
// The active batch (unexpired unless `includeExpired`) updated last, whatever
// its quantity; null when there is none.
store::Json getAnyActiveBatchForProduct(store::Database& db, const std::string& storeId,
                                        const std::string& productId, bool includeExpired);
// The first active unexpired batch in FEFO order, even one at zero; else a
// new batch "<prefix>-<UTC date>" (prefix "ADJ" when empty) at quantity 0
// with `unitCost`, written through the write path with `options`.
store::Json getOrCreateTargetBatchForProduct(store::Database& db, const std::string& storeId,
                                             const std::string& productId, double unitCost,
                                             const std::string& batchNumberPrefix,
                                             const store::WriteOptions& options = {});
// Sum of quantity over active batches, expired included.
int64_t getProductStockQuantity(store::Database& db, const std::string& storeId, const std::string& productId);
// Every non-deleted batch with its supplier's name (non-deleted suppliers
// only), by expiry ascending.
store::Json getStockBatchesForProductDetails(store::Database& db, const std::string& storeId,
                                             const std::string& productId);
// Every non-deleted batch holding stock, with product name, strength and selling price.
store::Json getAvailableStockBatches(store::Database& db, const std::string& storeId);

// The batch row (not deleted) of the store, or Error(not_found, "This batch no longer exists.").
store::Json requireStoreBatch(store::Database& db, const std::string& storeId, const std::string& batchId);

// A cost price as the correction accepts it: finite, 0..1 000 000 000,
// rounded to 2 decimals; else Error(invalid_argument, "Enter a cost price of
// 0 or more.").
double checkedCostPrice(double value);

struct CostCorrection {
  bool changed = false;
  double previous = 0;
  double costPrice = 0;
};
// Corrects a batch's cost price in one transaction, audited as
// BATCH_COST_CORRECTED with the product id, batch number and previous cost.
// A value equal (to the cent) to the stored cost changes nothing.
CostCorrection correctBatchCostPrice(store::Database& db, const std::string& storeId, const std::string& batchId,
                                     double costPrice);

}  // namespace kelvane::inventory
