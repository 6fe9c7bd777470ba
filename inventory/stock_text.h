// How stock is described to staff: levels, the texts the till and the
// catalogue show, with or without permission to see quantities
// (view_stock_quantities), and the batch-list labels of the detail panel.
#pragma once

#include <cstdint>
#include <string>

#include "store/database.h"

namespace kelvane::inventory {

// The reorder level, or 10 when it is 0 or missing.
int64_t lowStockThreshold(int64_t reorderLevel);
// "out" (≤ 0), "low" (≤ threshold) or "in".
std::string stockLevel(int64_t quantity, int64_t reorderLevel);
// "Out of stock"; else "<n> left" with quantities visible, else "Low stock" / "In stock".
std::string describeStock(int64_t quantity, int64_t reorderLevel, bool canSeeQuantities);
std::string formatInsufficientStock(int64_t available, bool canSeeQuantities);
std::string formatBackorderWarning(int64_t available, int64_t requested, bool canSeeQuantities);

// "<n> <unit>" with the unit in the plural ("s" added) unless n is 1.
std::string unitCount(int64_t n, const std::string& unit);

// The signed-in user's visibility of quantities and costs.
struct StockVisibility {
  bool quantities = false;
  bool costs = false;
  bool editCost = false;
};
StockVisibility stockVisibility(store::Database& db);

// Adds the batch list's labels to rows of getStockBatchesForProductDetails
// (which must carry days_to_expiry): batchLabel, expiryBadge {label, tone},
// sellFirst (on `sellFirstId`), totalValue; quantity and cost fields are
// nulled when not visible.
void decorateBatchRows(store::Json& rows, const std::string& sellFirstId, const StockVisibility& visibility);

}  // namespace kelvane::inventory
