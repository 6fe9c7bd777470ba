// The sale arithmetic as tables of cases, each checked against the figure a
// person would write on a receipt.
#include "pos/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/testing/expect_error.h"

namespace kelvane::pos {
namespace {

using Json = nlohmann::json;
using store::testing::expectError;

TEST(MoneyTest, RoundsToTheCentWithHalvesGoingUp) {
  const struct {
    double in, out;
  } cases[] = {
      {1.005, 1.01},        // stored as 1.00499999…; a person typed a half cent
      {2.675, 2.68},        // likewise 2.67499999…
      {0.125, 0.13},        {123.455, 123.46},  {0.1 + 0.2, 0.3},
      {-0.125, -0.12},      // halves go towards +infinity, also below zero
      {-0.004, 0},          // and never give -0
      {1234.5649, 1234.56}, {999999999.995, 1000000000.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roundMoney(c.in), c.out) << c.in;
    EXPECT_FALSE(std::signbit(roundMoney(c.in)) && c.out == 0) << c.in;
  }
}

TEST(MoneyTest, DiscountTaxAndTotalFollowTheirRules) {
  const struct {
    double subtotal, value;
    const char* type;
    double amount;
  } discounts[] = {
      {1234.55, 10, "percentage", 123.46},
      {200, 12.5, "percentage", 25},
      {100, 150, "fixed", 150},  // a fixed discount is not capped at the subtotal
      {80, 33.333, "fixed", 33.33},
      {100, -5, "fixed", 0},
      {-1, 10, "percentage", 0},
      {100, 10, "anything else", 10},  // only "percentage" reads as a percentage
  };
  for (const auto& d : discounts)
    EXPECT_EQ(calculateDiscountAmount(d.subtotal, d.value, d.type), d.amount) << d.subtotal << " " << d.value;

  EXPECT_EQ(calculateTax(1111.09, 7.5), 83.33);
  EXPECT_EQ(calculateTax(-1, 7.5), 0);
  EXPECT_EQ(calculateTax(100, -1), 0);
  EXPECT_EQ(calculateTotal(100, 7.5, 150), 0);
  EXPECT_EQ(calculateTotal(100.004, 0.001, 0), 100.01);
  EXPECT_EQ(calculateTaxPercentage(7.5, 100), 7.5);
  EXPECT_EQ(calculateTaxPercentage(5, 0), 0);
  EXPECT_DOUBLE_EQ(calculateTaxPercentage(1, 3), 100.0 / 3);  // not rounded
  EXPECT_EQ(calculateSubtotal(Json::array({{{"subtotal", 10.005}}, {{"name", "no subtotal"}}, {{"subtotal", 0.1}}})),
            10.11);
}

TEST(MoneyTest, CartTotalsChargeVatOnTheDiscountedAmount) {
  const struct {
    double lineSubtotal, discount;
    const char* type;
    double vat;
    CartTotals expected;
  } cases[] = {
      {1234.55, 10, "percentage", 7.5, {1234.55, 123.46, 83.33, 1194.42}},
      {500, 800, "fixed", 7.5, {500, 800, 0, 0}},  // VAT on max(0, 500 - 800)
      {500, 0, "fixed", 0, {500, 0, 0, 500}},
  };
  for (const auto& c : cases) {
    CartTotals t = cartTotals(Json::array({{{"subtotal", c.lineSubtotal}}}), c.discount, c.type, c.vat);
    EXPECT_EQ(t.subtotal, c.expected.subtotal);
    EXPECT_EQ(t.discountAmount, c.expected.discountAmount);
    EXPECT_EQ(t.tax, c.expected.tax);
    EXPECT_EQ(t.total, c.expected.total);
  }
}

// NaN once passed through floor() as NaN and 1e308·100 as infinity, so a
// forged amount reached the totals as a figure no receipt can show.
TEST(MoneyTest, RefusesAmountsThatAreNotFiniteOrTooLarge) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  expectError([&] { roundMoney(nan); }, ErrorCode::InvalidArgument, "Amount must be a number");
  expectError([&] { roundMoney(1e308); }, ErrorCode::InvalidArgument, "Amount is too large");
  expectError([&] { roundMoney(-inf); }, ErrorCode::InvalidArgument, "Amount must be a number");
  expectError([&] { calculateTax(1e308, 5); }, ErrorCode::InvalidArgument, "Taxable amount is too large");
  expectError([&] { calculateDiscountAmount(100, nan, "fixed"); }, ErrorCode::InvalidArgument,
              "Discount must be a number");
  expectError([&] { calculateTotal(inf, 0, 0); }, ErrorCode::InvalidArgument, "Subtotal must be a number");
  expectError([&] { calculateSubtotal(Json::array({{{"subtotal", 1e300}}})); }, ErrorCode::InvalidArgument,
              "Line subtotal is too large");
  expectError([&] { checkedAmount(Json("12"), "Price"); }, ErrorCode::InvalidArgument, "Price must be a number");
  EXPECT_EQ(roundMoney(kMaxAmount), kMaxAmount);
}

}  // namespace
}  // namespace kelvane::pos
