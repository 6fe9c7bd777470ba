// The payment arithmetic of checkout, shared by returns, customer payments
// and the daily close: what a mixed payment pays, the change it gives, how
// much of it may go on the customer's account, the status a sale is
// recorded with, and the quick cash amounts the dialog offers. Pure
// functions over checked amounts; each result is rounded to the cent by
// roundMoney, so the dialog, the stored sale and the close agree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::pos {

// One part of a mixed payment. `method` is "cash", "card", "transfer" or
// "credit"; `amount` is a finite number (callers refuse negatives before
// recording, but the figures below treat them as 0, as the dialog shows).
struct PaymentSplit {
  std::string method;
  double amount = 0;
  std::optional<std::string> accountId;
};

// roundMoney of Σ max(0, amount) over the splits that are not credit.
double calculateMixedAmountPaid(const std::vector<PaymentSplit>& splits);
// roundMoney(max(0, mixed amount paid − total)).
double calculateMixedChangeDue(const std::vector<PaymentSplit>& splits, double total);
// max(0, roundMoney(total − mixed amount paid)): what credit may still cover.
double calculateMaxAllowedCreditSplit(const std::vector<PaymentSplit>& splits, double total);
// roundMoney of Σ max(0, amount) over credit splits.
double creditSplitTotal(const std::vector<PaymentSplit>& splits);
// The credit splits ask for more than the allowed credit (+0.01 of slack).
bool isCreditSplitOverAllocated(const std::vector<PaymentSplit>& splits, double total);

struct SplitShortage {
  bool isFullyCovered = false;  // S ≥ total − 0.01
  double totalSplitAmount = 0;  // S = roundMoney Σ max(0, amount)
  double shortageAmount = 0;    // max(0, roundMoney(total − S))
  double changeDueAmount = 0;   // max(0, roundMoney(S − total))
};
SplitShortage calculateSplitShortage(const std::vector<PaymentSplit>& splits, double total);

// "pending" for credit; "partial" for mixed with a credit split above 0;
// otherwise "completed".
std::string calculateSalePaymentStatus(const std::string& method, const std::vector<PaymentSplit>& splits);

// 0 when `tendered` is not finite or the total is negative; else
// roundMoney(max(0, total − max(0, tendered))).
double calculateCashShortfall(double tendered, double total);

// At most four ascending amounts a customer is likely to hand over: the
// total rounded up, then the next bank notes above it. None for a total
// that is not finite or not above 0.
std::vector<double> getQuickCashOptions(double total);

// max(0, total − refunded), unrounded.
double calculateNetSaleAmount(double total, double refunded);

struct SaleAmounts {
  double total = 0;
  double refunded = 0;
};
// The mean net amount of the sales; 0 for none.
double calculateAvgBasket(const std::vector<SaleAmounts>& sales);

// 0 when `value` is not a finite number above 0; else roundMoney(min(value, cap)).
double getValidatedAmountPaid(double value, double cap);

}  // namespace kelvane::pos
