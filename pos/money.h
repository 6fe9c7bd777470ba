// The till's money arithmetic, defined once for the cart, checkout, returns,
// customer payments and the daily close. Amounts are doubles in the store's
// currency; every result is rounded to the cent with halves going up, so the
// screen, the receipt and the stored sale always agree on the last cent.
//
// Every function refuses an amount that is not a finite number or whose size
// is beyond kMaxAmount with Error(invalid_argument): such a value can only
// come from a fault or a forged request, and rounding it would silently turn
// it into infinity or zero.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvane::pos {

// Larger than any till sale, small enough that an amount in cents is an exact
// double (well below 2^53).
inline constexpr double kMaxAmount = 1e12;

// Throws Error(invalid_argument, "<what> must be a number") for NaN or an
// infinity and "<what> is too large" beyond ±kMaxAmount; returns `value`.
double checkedAmount(double value, const std::string& what);
// The same for a JSON value, which must also be a number at all
// ("<what> must be a number").
double checkedAmount(const nlohmann::json& value, const std::string& what);

// An amount checked as checkedAmount does, then rounded to the cent by the
// one rounding rule (inventory/cents.h).
double roundMoney(double x);

// roundMoney of the sum of the lines' "subtotal" (a line without one counts 0).
double calculateSubtotal(const nlohmann::json& lines);

// 0 when value < 0 or subtotal < 0; "percentage": roundMoney(value/100 ×
// subtotal); any other type: roundMoney(value), not capped at the subtotal.
double calculateDiscountAmount(double subtotal, double value, const std::string& type);

// 0 when either is negative; else roundMoney(percent/100 × base).
double calculateTax(double base, double percent);

// roundMoney(max(0, subtotal + tax − discount)).
double calculateTotal(double subtotal, double tax, double discount);

// 0 when subtotal ≤ 0; else tax/subtotal × 100, not rounded.
double calculateTaxPercentage(double tax, double subtotal);

// The totals of a cart: VAT is charged on the discounted amount.
struct CartTotals {
  double subtotal = 0;
  double discountAmount = 0;
  double tax = 0;
  double total = 0;
};
CartTotals cartTotals(const nlohmann::json& lines, double discount, const std::string& discountType,
                      double vatPercentage);

}  // namespace kelvane::pos
