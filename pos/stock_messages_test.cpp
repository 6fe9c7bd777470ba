// The stock texts staff see, with and without the right to see figures.
#include "pos/stock_messages.h"

#include <gtest/gtest.h>

namespace kelvane::pos {
namespace {

// The rows sit on both sides of each boundary: 5 and 6 against a reorder level of 5, and 10 and 11
// against the fallback of 10. Zero and negative stock must read the same whether or not figures
// may be seen.
TEST(StockMessagesTest, LevelsAndDescriptions) {
  const struct {
    double stock;
    int64_t reorder;
    const char* level;
    const char* seen;
    const char* hidden;
  } cases[] = {
      {0, 5, "out", "Out of stock", "Out of stock"},
      {-3, 5, "out", "Out of stock", "Out of stock"},
      {5, 5, "low", "5 left", "Low stock"},
      {10, 0, "low", "10 left", "Low stock"},  // a reorder level of 0 means 10
      {11, 0, "in", "11 left", "In stock"},
      {6, 5, "in", "6 left", "In stock"},
  };
  for (const auto& c : cases) {
    // The level name is a C string, so STREQ compares the characters where EXPECT_EQ would compare
    // pointers. Each row has a different stock, so the printed figure identifies the failing one.
    EXPECT_STREQ(stockLevelName(stockLevel(c.stock, c.reorder)), c.level) << c.stock;
    EXPECT_EQ(describeStock(c.stock, c.reorder, true), c.seen) << c.stock;
    EXPECT_EQ(describeStock(c.stock, c.reorder, false), c.hidden) << c.stock;
  }
}

TEST(StockMessagesTest, RefusedAndOwedQuantities) {
  EXPECT_EQ(formatInsufficientStock(1, true), "Insufficient stock \u2014 only 1 unit available");
  EXPECT_EQ(formatInsufficientStock(4, true), "Insufficient stock \u2014 only 4 units available");
  // Negative stock is shown as 0, and 0 takes the plural.
  EXPECT_EQ(formatInsufficientStock(-2, true), "Insufficient stock \u2014 only 0 units available");
  EXPECT_EQ(formatInsufficientStock(4, false), "Not enough stock for that quantity");
  EXPECT_EQ(formatBackorderWarning(4, 5, true), "Only 4 in stock. 1 will be recorded as owed until stock is received.");
  // Recorded stock of -1 does not add to the debt: all 2 requested are owed, not 3.
  EXPECT_EQ(formatBackorderWarning(-1, 2, true), "Nothing in stock. 2 will be recorded as owed until stock is received.");
  EXPECT_EQ(formatBackorderWarning(4, 5, false), "More than the recorded stock. The extra will be recorded as owed.");
}

}  // namespace
}  // namespace kelvane::pos
