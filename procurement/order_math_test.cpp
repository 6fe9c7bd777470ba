// The order arithmetic the save, the receipt and the page's totals share.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "procurement/order_math.h"

namespace kelvane::procurement {
namespace {

TEST(OrderMathTest, BaseUnitCostAndLineTotals) {
  struct Case {
    LineFigures line;
    bool immediate;
    double baseUnitCost;
    double lineTotal;
  };
  for (const Case& c : std::vector<Case>{
           {{10, 12, 1200, std::nullopt}, false, 100, 12000},
           {{10, 12, 1200, 95}, true, 95, 11400},        // override: 10 × 12 × 95
           {{10, 12, 1200, 95}, false, 95, 12000},       // a standard order totals by unit cost
           {{3, 0, 10, std::nullopt}, false, 10, 30},    // no packaging counts 1
           {{1, 3, 10, std::nullopt}, false, 3.33, 10},  // rounded to the cent
           {{2, 1, 5, -4}, true, 0, 0},                  // never below 0
           {{2, 1, 5, NAN}, true, 0, 0},                 // not a number counts 0
       }) {
    EXPECT_EQ(resolveBaseUnitCost(c.line.costPriceOverride, c.line.unitCost, c.line.unitsPerBulk), c.baseUnitCost);
    EXPECT_EQ(lineTotal(c.line, c.immediate), c.lineTotal);
  }
  EXPECT_EQ(orderTotal({{1, 1, 0.1, std::nullopt}, {1, 1, 0.2, std::nullopt}}, false), 0.3);
  EXPECT_EQ(totalBaseUnits({{2, 12, 0, std::nullopt}, {3, 0, 0, std::nullopt}}), 27);
  EXPECT_EQ(outstandingBulkQuantity(10, 4), 6);
  EXPECT_EQ(outstandingBulkQuantity(10, 12), 0);
  EXPECT_EQ(outstandingBulkQuantity(10, -3), 10);
}

TEST(OrderMathTest, AmountPaidFollowsThePaymentStatusAndNeverExceedsTheTotal) {
  EXPECT_EQ(validatedAmountPaid("unpaid", 500, 1000), 0);
  EXPECT_EQ(validatedAmountPaid("paid", 0, 1000), 1000);
  EXPECT_EQ(validatedAmountPaid("partial", 400.555, 1000), 400.56);
  EXPECT_EQ(validatedAmountPaid("partial", 1500, 1000), 1000);
  EXPECT_EQ(validatedAmountPaid("partial", -5, 1000), 0);
}

TEST(OrderMathTest, OwedStatus) {
  struct Case {
    double owed, settled;
    const char* status;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, "none"}, {0.0000005, 0, "none"}, {3, 0, "open"}, {3, 1, "partial"}, {3, 3, "settled"}, {3, 4, "settled"}})
    EXPECT_EQ(deriveSaleStockOwedStatus(c.owed, c.settled), c.status) << c.owed << " " << c.settled;
}

TEST(OrderMathTest, OrderNumbersAndReceiptIds) {
  EXPECT_EQ(orderNumber("8f2a1c3e-aaaa-4bbb-8ccc-000000000001"), "PO-8F2A1C3E");
  EXPECT_EQ(orderNumber("plain"), "PO-PLAIN");
  std::string id = derivedReceiptId({"po_receipt_batch", "line-1", "0"});
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(id, derivedReceiptId({"po_receipt_batch", "line-1", "0"}));
  EXPECT_NE(id, derivedReceiptId({"po_receipt_batch", "line-1", "1"}));
  // The parts are kept apart: ("ab","c") and ("a","bc") are different rows.
  EXPECT_NE(derivedReceiptId({"ab", "c"}), derivedReceiptId({"a", "bc"}));
  // Devices hash the UTF-16 units of the text: "é" is one unit (0xE9), not
  // its two UTF-8 bytes, and "😀" is its two surrogates.
  struct Case {
    std::string text;
    std::vector<uint32_t> units;
  };
  for (const Case& c : std::vector<Case>{{"a", {'a'}}, {"\xC3\xA9", {0xE9}}, {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}}}) {
    uint32_t h = 0x811c9dc5u;
    std::vector<uint32_t> units = {'0', 0};
    units.insert(units.end(), c.units.begin(), c.units.end());
    for (uint32_t unit : units) {
      h ^= unit;
      h *= 0x01000193u;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    EXPECT_EQ(derivedReceiptId({c.text}).substr(0, 8), hex) << c.text;
  }
}

}  // namespace
}  // namespace kelvane::procurement
