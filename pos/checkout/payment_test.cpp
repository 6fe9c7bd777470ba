// The payment arithmetic against worked figures: quick cash notes, mixed
// splits, the credit allowance and the status a sale is recorded with.
#include "pos/checkout/payment.h"

#include <cmath>

#include <gtest/gtest.h>

namespace kelvane::pos {
namespace {

// The first option is the total itself, rounded up to a whole amount. After it, 4250 gets the next
// multiples of 500, 1000 and 2000. Totals that are zero, negative or not finite expect an empty
// list.
TEST(QuickCash, OffersTheTotalRoundedUpThenTheNextNotes) {
  struct Case {
    double total;
    std::vector<double> expected;
  } cases[] = {
      {4250, {4250, 4500, 5000, 6000}},
      {4249.5, {4250, 4500, 5000, 6000}},
      {120, {120, 500, 1000, 2000}},
      {5000, {5000, 5500, 6000, 10000}},  // a total equal to a note skips that note
      {60000, {60000, 60500, 61000, 62000}},
      {0, {}},
      {-5, {}},
      {NAN, {}},
      {INFINITY, {}},
  };
  // Vectors compare element by element, so order and repeats matter, and the streamed total names
  // the failing case.
  for (const Case& c : cases) EXPECT_EQ(getQuickCashOptions(c.total), c.expected) << c.total;
}

// Credit is not money received: with 3000 in cash against 4200, at most 1200 may go on credit, so
// 1300 is over.
TEST(MixedSplits, PaidChangeCreditAllowanceAndShortage) {
  std::vector<PaymentSplit> cashAndCredit = {{"cash", 3000}, {"credit", 1200}};
  EXPECT_EQ(calculateMixedAmountPaid(cashAndCredit), 3000);
  EXPECT_EQ(calculateMaxAllowedCreditSplit(cashAndCredit, 4200), 1200);
  EXPECT_FALSE(isCreditSplitOverAllocated(cashAndCredit, 4200));
  EXPECT_TRUE(isCreditSplitOverAllocated({{"cash", 3000}, {"credit", 1300}}, 4200));
  EXPECT_FALSE(isCreditSplitOverAllocated({{"cash", 3000}, {"credit", 1200.01}}, 4200));  // a cent of slack

  // The -50 does not reduce the sum: 1000 + 2000.1 = 3000.1, leaving 4200 - 3000.1 = 1199.9.
  // EXPECT_EQ compares doubles exactly.
  SplitShortage shortage = calculateSplitShortage({{"cash", 1000}, {"card", -50}, {"transfer", 2000.1}}, 4200);
  EXPECT_FALSE(shortage.isFullyCovered);
  EXPECT_EQ(shortage.totalSplitAmount, 3000.1);  // a negative split counts 0
  EXPECT_EQ(shortage.shortageAmount, 1199.9);
  EXPECT_EQ(shortage.changeDueAmount, 0);

  SplitShortage over = calculateSplitShortage({{"cash", 5000}, {"card", 200}}, 4200);
  EXPECT_TRUE(over.isFullyCovered);
  EXPECT_EQ(over.changeDueAmount, 1000);
  // Credit yields no change: 5000 - 4200 = 800, where counting the 300 would give 1100.
  EXPECT_EQ(calculateMixedChangeDue({{"cash", 5000}, {"credit", 300}}, 4200), 800);
  EXPECT_TRUE(calculateSplitShortage({{"cash", 4199.99}}, 4200).isFullyCovered);
}

// Splits matter only for "mixed", so the credit split on a cash sale changes nothing.
TEST(PaymentStatus, CreditPendingCreditSplitPartialOtherwiseCompleted) {
  EXPECT_EQ(calculateSalePaymentStatus("credit", {}), "pending");
  EXPECT_EQ(calculateSalePaymentStatus("mixed", {{"cash", 10}, {"credit", 5}}), "partial");
  EXPECT_EQ(calculateSalePaymentStatus("mixed", {{"cash", 10}, {"credit", 0}}), "completed");
  EXPECT_EQ(calculateSalePaymentStatus("cash", {{"credit", 5}}), "completed");
}

// A negative tender counts as 0, so the shortfall is 100 and not 110.
TEST(CashFigures, ShortfallNetAmountsAndValidatedPayments) {
  EXPECT_EQ(calculateCashShortfall(3000, 4200.5), 1200.5);
  EXPECT_EQ(calculateCashShortfall(-10, 100), 100);
  EXPECT_EQ(calculateCashShortfall(NAN, 100), 0);
  EXPECT_EQ(calculateCashShortfall(10, -1), 0);
  EXPECT_EQ(calculateNetSaleAmount(100, 130), 0);
  EXPECT_EQ(calculateAvgBasket({}), 0);
  // Refunds come off before averaging: (100 + 200) / 2 = 150.
  EXPECT_EQ(calculateAvgBasket({{100, 0}, {300, 100}}), 150);
  // The amount paid is capped at the total.
  EXPECT_EQ(getValidatedAmountPaid(250.555, 200), 200);
  EXPECT_EQ(getValidatedAmountPaid(150.005, 200), 150.01);
  EXPECT_EQ(getValidatedAmountPaid(NAN, 200), 0);
  EXPECT_EQ(getValidatedAmountPaid(0, 200), 0);
}

}  // namespace
}  // namespace kelvane::pos
