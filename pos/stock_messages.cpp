/*
 * Turns a stock figure and a reorder level into the words staff read. The level is decided in one
 * place, by comparing stock with zero and then with the low-stock threshold, and the name, label
 * and description all start from that level. The refusal and backorder texts skip the level and
 * work from the figures, treating negative stock as zero. Nothing is stored between calls.
 */
#include "pos/stock_messages.h"

#include <algorithm>
#include <cmath>

namespace kelvane::pos {
namespace {

// Stock is a count of base units; a figure is shown as a whole number.
std::string count(double n) { return std::to_string(static_cast<int64_t>(std::llround(n))); }

}  // namespace

int64_t lowStockThreshold(int64_t reorderLevel) { return reorderLevel > 0 ? reorderLevel : 10; }

StockLevel stockLevel(double stock, int64_t reorderLevel) {
  // Tested before the threshold, since zero and negative stock would also pass the Low test.
  if (stock <= 0) return StockLevel::Out;
  if (stock <= static_cast<double>(lowStockThreshold(reorderLevel))) return StockLevel::Low;
  return StockLevel::In;
}

const char* stockLevelName(StockLevel level) {
  switch (level) {
    case StockLevel::Out: return "out";
    case StockLevel::Low: return "low";
    case StockLevel::In: return "in";
  }
  // Reached only by a value outside the enumerators; it keeps every path returning a string.
  return "in";
}

const char* stockLevelLabel(StockLevel level) {
  switch (level) {
    case StockLevel::Out: return "Out of stock";
    case StockLevel::Low: return "Low stock";
    case StockLevel::In: return "In stock";
  }
  return "In stock";
}

std::string describeStock(double stock, int64_t reorderLevel, bool canSeeQuantities) {
  StockLevel level = stockLevel(stock, reorderLevel);
  if (level != StockLevel::Out && canSeeQuantities) return count(stock) + " left";
  return stockLevelLabel(level);
}

std::string formatInsufficientStock(double stock, bool canSeeQuantities) {
  if (!canSeeQuantities) return "Not enough stock for that quantity";
  double n = std::max(0.0, stock);
  // Singular or plural follows the rounded text, not the raw figure, so 1.2 reads "1 unit".
  return "Insufficient stock \u2014 only " + count(n) + (count(n) == "1" ? " unit" : " units") + " available";
}

std::string formatBackorderWarning(double available, double requested, bool canSeeQuantities) {
  if (!canSeeQuantities) return "More than the recorded stock. The extra will be recorded as owed.";
  double a = std::max(0.0, available);
  std::string head = a > 0 ? "Only " + count(a) + " in stock." : "Nothing in stock.";
  // The owed part is counted from the clamped figure: with -1 available and 2 requested it is 2,
  // not 3. The text assumes requested is above available.
  return head + " " + count(requested - a) + " will be recorded as owed until stock is received.";
}

}  // namespace kelvane::pos
