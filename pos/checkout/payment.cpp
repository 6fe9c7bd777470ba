/*
 * Works out payment figures from split lists and plain totals, without reading or storing
 * anything. The split functions build on one summing helper: the non-credit sum gives the change
 * due and the credit still allowed, and the credit sum is then tested against that allowance.
 */
#include "pos/checkout/payment.h"

#include <algorithm>
#include <cmath>

#include "pos/money.h"

namespace kelvane::pos {
namespace {

// When `all` is true the `credit` argument has no effect. Negative amounts are dropped one by one,
// so a split of -20 does not reduce a split of 100.
double positiveSum(const std::vector<PaymentSplit>& splits, bool credit, bool all) {
  double sum = 0;
  for (const PaymentSplit& s : splits)
    if (all || (s.method == "credit") == credit) sum += std::max(0.0, s.amount);
  return roundMoney(sum);
}

}  // namespace

double calculateMixedAmountPaid(const std::vector<PaymentSplit>& splits) { return positiveSum(splits, false, false); }

double calculateMixedChangeDue(const std::vector<PaymentSplit>& splits, double total) {
  return roundMoney(std::max(0.0, calculateMixedAmountPaid(splits) - total));
}

double calculateMaxAllowedCreditSplit(const std::vector<PaymentSplit>& splits, double total) {
  return std::max(0.0, roundMoney(total - calculateMixedAmountPaid(splits)));
}

double creditSplitTotal(const std::vector<PaymentSplit>& splits) { return positiveSum(splits, true, false); }

// With a total of 100 and 60 in cash, 40 may go on credit, so a credit split of 45 is
// over-allocated.
bool isCreditSplitOverAllocated(const std::vector<PaymentSplit>& splits, double total) {
  return creditSplitTotal(splits) > calculateMaxAllowedCreditSplit(splits, total) + 0.01;
}

SplitShortage calculateSplitShortage(const std::vector<PaymentSplit>& splits, double total) {
  SplitShortage out;
  out.totalSplitAmount = positiveSum(splits, false, true);
  // The cent of slack applies to this flag only: 99.99 against 100 counts as covered while
  // shortageAmount is still 0.01.
  out.isFullyCovered = out.totalSplitAmount >= total - 0.01;
  out.shortageAmount = std::max(0.0, roundMoney(total - out.totalSplitAmount));
  out.changeDueAmount = std::max(0.0, roundMoney(out.totalSplitAmount - total));
  return out;
}

std::string calculateSalePaymentStatus(const std::string& method, const std::vector<PaymentSplit>& splits) {
  if (method == "credit") return "pending";
  if (method == "mixed")
    for (const PaymentSplit& s : splits)
      if (s.method == "credit" && s.amount > 0) return "partial";
  return "completed";
}

double calculateCashShortfall(double tendered, double total) {
  if (!std::isfinite(tendered) || total < 0) return 0;
  return roundMoney(std::max(0.0, total - std::max(0.0, tendered)));
}

// A total of 5000 gives 5000, then 5500 and 6000 as the next multiples of 500 and 1000. The 2000
// note lands on 6000 again, the 5000 note adds nothing, and 10000 completes the four.
std::vector<double> getQuickCashOptions(double total) {
  std::vector<double> values;
  if (!std::isfinite(total) || total <= 0 || total > kMaxAmount) return values;
  const double first = std::ceil(total);
  values.push_back(first);
  // The values are held as a set: a note that lands on a held value adds
  // nothing, so a total of 5000 still gets four choices.
  for (double note : {500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0}) {
    if (values.size() >= 4) break;
    // Stays 0 when the note equals the rounded total, which is already in the list.
    double value = 0;
    if (note > first)
      value = note;
    else if (first > note)
      value = (std::floor(first / note) + 1) * note;
    if (value > 0 && std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
  }
  std::sort(values.begin(), values.end());
  return values;
}

double calculateNetSaleAmount(double total, double refunded) { return std::max(0.0, total - refunded); }

// Fully refunded sales still count in the divisor: sales of 100 and 50, the second refunded in
// full, average 50.
double calculateAvgBasket(const std::vector<SaleAmounts>& sales) {
  if (sales.empty()) return 0;
  double sum = 0;
  for (const SaleAmounts& s : sales) sum += calculateNetSaleAmount(s.total, s.refunded);
  return sum / static_cast<double>(sales.size());
}

double getValidatedAmountPaid(double value, double cap) {
  if (!std::isfinite(value) || value <= 0) return 0;
  return roundMoney(std::min(value, cap));
}

}  // namespace kelvane::pos
