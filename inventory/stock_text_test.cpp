/*
 * Checks the stock wording and the batch-row labels on plain values, with no database behind them.
 * The first test runs quantities around the low-stock threshold through the level and the
 * description, then checks the shortage messages with and without figures. The second decorates
 * the same five batch rows twice, once with full visibility and once with none, to show which
 * fields depend on permission.
 */
#include "inventory/stock_text.h"

#include <gtest/gtest.h>

namespace kelvane::inventory {
namespace {

using store::Json;

TEST(StockText, DescriptionsFollowTheLevelAndTheViewersVisibility) {
  struct Case {
    int64_t quantity, reorder;
    bool visible;
    const char* level;
    const char* text;
  };
  // The cases sit on both sides of each boundary: 5 and 6 against a reorder level of 5, then 10
  // and 11 against the fallback of 10. Hidden and visible viewers are mixed so that both wordings
  // appear.
  for (const Case& c : std::vector<Case>{{0, 5, true, "out", "Out of stock"},
                                         {-2, 5, false, "out", "Out of stock"},
                                         {5, 5, true, "low", "5 left"},
                                         {5, 5, false, "low", "Low stock"},
                                         {6, 5, false, "in", "In stock"},
                                         {10, 0, false, "low", "Low stock"},  // no reorder level: 10
                                         {11, 0, true, "in", "11 left"}}) {
    EXPECT_EQ(stockLevel(c.quantity, c.reorder), c.level) << c.quantity << "/" << c.reorder;
    EXPECT_EQ(describeStock(c.quantity, c.reorder, c.visible), c.text) << c.quantity << "/" << c.reorder;
  }
  EXPECT_EQ(formatInsufficientStock(1, true), "Insufficient stock — only 1 unit available");
  EXPECT_EQ(formatInsufficientStock(3, true), "Insufficient stock — only 3 units available");
  // Without permission the message carries no number at all, so the available count cannot be read
  // from it.
  EXPECT_EQ(formatInsufficientStock(3, false), "Not enough stock for that quantity");
  // 5 requested less 2 in stock leaves 3 owed.
  EXPECT_EQ(formatBackorderWarning(2, 5, true), "Only 2 in stock. 3 will be recorded as owed until stock is received.");
  EXPECT_EQ(formatBackorderWarning(-4, 5, true), "Nothing in stock. 5 will be recorded as owed until stock is received.")
      << "a negative figure owes the whole request, never more";
  EXPECT_EQ(formatBackorderWarning(2, 5, false), "More than the recorded stock. The extra will be recorded as owed.");
}

TEST(StockText, BatchRowsCarryTheirLabelsAndHideWhatTheViewerMayNotSee) {
  // Each row takes a different expiry path: red, orange, green, expired and undated. Rows b and c
  // also cover an empty and a null batch number.
  Json rows = Json::parse(R"([
    {"id":"a","batch_number":"L1","days_to_expiry":29.2,"quantity":4,"cost_price":2.5},
    {"id":"b","batch_number":"","days_to_expiry":89.9,"quantity":0,"cost_price":2.5},
    {"id":"c","batch_number":null,"days_to_expiry":120,"quantity":1,"cost_price":1},
    {"id":"d","batch_number":"L4","days_to_expiry":-0.3,"quantity":1,"cost_price":1},
    {"id":"e","batch_number":"L5","days_to_expiry":null,"quantity":1,"cost_price":1}])");
  // decorateBatchRows changes its argument, so each pass works on its own copy of the rows.
  Json all = rows;
  decorateBatchRows(all, "a", StockVisibility{true, true, true});
  std::vector<std::string> labels, badges, tones;
  for (const Json& r : all) {
    labels.push_back(r["batchLabel"]);
    badges.push_back(r["expiryBadge"]["label"]);
    tones.push_back(r["expiryBadge"]["tone"]);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Batch #L1", "Batch #Default", "Batch #Default", "Batch #L4", "Batch #L5"}));
  // 29.2 and 89.9 round up to 30 and 90, which are the last red and the last orange day. -0.3
  // rounds up to 0 and is already expired.
  EXPECT_EQ(badges, (std::vector<std::string>{"Expires in 30 days", "Expires in 90 days", "Expires in 120 days",
                                              "Expired", "No expiry"}));
  EXPECT_EQ(tones, (std::vector<std::string>{"red", "orange", "green", "expired", "none"}));
  EXPECT_TRUE(all[0]["sellFirst"]);
  EXPECT_FALSE(all[1]["sellFirst"]);
  // 4 units at 2.5 each.
  EXPECT_EQ(all[0]["totalValue"], 10.0);
  EXPECT_TRUE(all[1]["totalValue"].is_null()) << "no value shown for an empty batch";

  Json hidden = rows;
  decorateBatchRows(hidden, "a", StockVisibility{false, false, false});
  EXPECT_TRUE(hidden[0]["quantity"].is_null());
  EXPECT_TRUE(hidden[0]["cost_price"].is_null());
  // The total goes too, since it would give away the cost of a batch whose size is known.
  EXPECT_TRUE(hidden[0]["totalValue"].is_null());
}

}  // namespace
}  // namespace kelvane::inventory
