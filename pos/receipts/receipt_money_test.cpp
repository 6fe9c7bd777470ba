// Money and dates on documents. The same cases run against ICU (receipt_tests)
// and against the browser build's formatter (receipt_fallback_tests, built
// with KELVANE_RECEIPT_TEXT_FALLBACK), so the two cannot drift apart.
#include "pos/receipts/receipt_money.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvane::pos::receipts {
namespace {

TEST(ReceiptMoney, FormatsForEnNgWithTheCurrencysUsualDecimals) {
  struct Case {
    double amount;
    std::string currency;
    std::string money;     // formatReceiptMoney
    std::string screens;   // formatCurrency
  } cases[] = {
      {4250, "NGN", "\u20a64,250", "\u20a64,250"},
      {4250.5, "NGN", "\u20a64,250.5", "\u20a64,250.5"},
      {1234567.891, "NGN", "\u20a61,234,567.89", "\u20a61,234,567.89"},
      {-500, "NGN", "-\u20a6500", "-\u20a6500"},
      {0, "", "\u20a60", "\u20a60"},              // no currency: naira
      {12.25, "usd", "\u20a612.25", "\u20a612.25"},  // lower case letters are removed, leaving nothing
      {12.25, " U-S-D ", "US$12.25", "US$12.25"},
      {4250.5, "XAF", "FCFA\u00a04,251", "4,251 F"},
      {1999.5, "XOF", "F\u202fCFA\u00a02,000", "2,000 F"},
      {1234.5, "GBP", "\u00a31,234.5", "\u00a31,234.5"},
      {-0.5, "EUR", "-\u20ac0.5", "-\u20ac0.5"},
      {99.999, "GHS", "GHS\u00a0100", "GHS\u00a0100"},
      {1e6, "KES", "KES\u00a01,000,000", "KES\u00a01,000,000"},
      {0.05, "ZAR", "ZAR\u00a00.05", "ZAR\u00a00.05"},
      {12.5, "ABC", "ABC\u00a012.5", "ABC\u00a012.5"},  // a code no table knows: its letters
      {std::nan(""), "NGN", "-", "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatReceiptMoney(c.amount, c.currency), c.money) << c.amount << " " << c.currency;
    EXPECT_EQ(formatCurrency(c.amount, c.currency), c.screens) << c.amount << " " << c.currency;
  }
}

TEST(ReceiptMoney, DatesInTheEnGbDateAndTimeForm) {
  EXPECT_EQ(formatReceiptDate("2026-12-21T10:15:00.000Z", "UTC"), "21/12/2026, 10:15:00");
#ifndef KELVANE_RECEIPT_TEXT_FALLBACK  // the browser's formatter writes UTC only
  EXPECT_EQ(formatReceiptDate("2026-12-21T10:15:00.000Z", "Africa/Lagos"), "21/12/2026, 11:15:00");
#endif
  EXPECT_EQ(formatReceiptDate("2026-07-01 23:59:59", "UTC"), "01/07/2026, 23:59:59");
  EXPECT_EQ(formatReceiptDate("", "UTC"), "");
  EXPECT_EQ(formatReceiptDate("yesterday", "UTC"), "yesterday");
}

TEST(ReceiptMoney, PlainNumbersDropTrailingZerosAndBinaryNoise) {
  EXPECT_EQ(formatPlainNumber(2), "2");
  EXPECT_EQ(formatPlainNumber(7.5), "7.5");
  EXPECT_EQ(formatPlainNumber(0.1 + 0.2), "0.3");
  EXPECT_EQ(formatPlainNumber(1234567), "1234567");
}

}  // namespace
}  // namespace kelvane::pos::receipts
