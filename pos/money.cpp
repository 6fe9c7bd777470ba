/*
 * Turns line subtotals, a discount and a VAT rate into the figures of a sale. Amounts pass through
 * checkedAmount before they are used, and money results leave through roundMoney, which checks
 * once more and then applies the shared cent rounding. cartTotals chains the steps in a fixed
 * order, because tax needs the rounded discount and the total needs both. There is no shared
 * state.
 */
#include "pos/money.h"

#include <algorithm>
#include <cmath>

#include "inventory/cents.h"
#include "store/error.h"

namespace kelvane::pos {

double checkedAmount(double value, const std::string& what) {
  // This test has to come first: a comparison with NaN is false, so NaN would slip past the size
  // limit below.
  if (!std::isfinite(value)) throw Error(ErrorCode::InvalidArgument, what + " must be a number");
  if (std::fabs(value) > kMaxAmount) throw Error(ErrorCode::InvalidArgument, what + " is too large");
  return value;
}

double checkedAmount(const nlohmann::json& value, const std::string& what) {
  if (!value.is_number()) throw Error(ErrorCode::InvalidArgument, what + " must be a number");
  return checkedAmount(value.get<double>(), what);
}

double roundMoney(double x) {
  checkedAmount(x, "Amount");
  return inventory::roundToCents(x);
}

double calculateSubtotal(const nlohmann::json& lines) {
  double sum = 0;
  if (lines.is_array())
    for (const auto& line : lines) {
      auto it = line.find("subtotal");
      if (it != line.end() && it->is_number()) sum += checkedAmount(it->get<double>(), "Line subtotal");
    }
  // The sum is checked again here, so two lines of 6e11 pass one by one but are refused together
  // as 1.2e12.
  return roundMoney(sum);
}

double calculateDiscountAmount(double subtotal, double value, const std::string& type) {
  checkedAmount(subtotal, "Subtotal");
  checkedAmount(value, "Discount");
  if (value < 0 || subtotal < 0) return 0;
  if (type == "percentage") return roundMoney(value / 100 * subtotal);
  return roundMoney(value);
}

double calculateTax(double base, double percent) {
  checkedAmount(base, "Taxable amount");
  checkedAmount(percent, "Tax percentage");
  if (base < 0 || percent < 0) return 0;
  return roundMoney(percent / 100 * base);
}

double calculateTotal(double subtotal, double tax, double discount) {
  checkedAmount(subtotal, "Subtotal");
  checkedAmount(tax, "Tax");
  checkedAmount(discount, "Discount");
  return roundMoney(std::max(0.0, subtotal + tax - discount));
}

double calculateTaxPercentage(double tax, double subtotal) {
  checkedAmount(tax, "Tax");
  checkedAmount(subtotal, "Subtotal");
  if (subtotal <= 0) return 0;
  return tax / subtotal * 100;
}

CartTotals cartTotals(const nlohmann::json& lines, double discount, const std::string& discountType,
                      double vatPercentage) {
  CartTotals t;
  t.subtotal = calculateSubtotal(lines);
  // The discount is rounded before tax is worked out: 123.455 becomes 123.46, and VAT is charged
  // on 1111.09.
  t.discountAmount = calculateDiscountAmount(t.subtotal, discount, discountType);
  t.tax = calculateTax(std::max(0.0, t.subtotal - t.discountAmount), vatPercentage);
  t.total = calculateTotal(t.subtotal, t.tax, t.discountAmount);
  return t;
}

}  // namespace kelvane::pos
