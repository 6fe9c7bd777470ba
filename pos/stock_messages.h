// How the till describes stock to staff: the level of a product (out, low,
// in), and the texts of a refused or owed quantity. Whether the figures
// themselves are shown depends on the user's `view_stock_quantities`; the
// caller passes that answer in, so these stay pure.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::pos {

enum class StockLevel { Out, Low, In };

// The reorder level, or 10 when it is 0 or missing (negative counts as missing).
int64_t lowStockThreshold(int64_t reorderLevel);
// Out when stock ≤ 0; Low when stock ≤ the threshold; otherwise In.
StockLevel stockLevel(double stock, int64_t reorderLevel);
// "out", "low" or "in".
const char* stockLevelName(StockLevel level);
// "Out of stock", "Low stock" or "In stock".
const char* stockLevelLabel(StockLevel level);
// "<n> left" when the level is not out and quantities may be seen; otherwise
// the level's label.
std::string describeStock(double stock, int64_t reorderLevel, bool canSeeQuantities);
// "Insufficient stock — only <n> unit(s) available", or without visibility
// "Not enough stock for that quantity".
std::string formatInsufficientStock(double stock, bool canSeeQuantities);
// The warning for selling beyond stock when that is allowed.
std::string formatBackorderWarning(double available, double requested, bool canSeeQuantities);

}  // namespace kelvane::pos
