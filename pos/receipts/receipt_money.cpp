// The parts of the money format that do not depend on the locale data: the
// currency code rule, the screens' franc variant and plain numbers.
#include "pos/receipts/receipt_money.h"

#include <cmath>
#include <cstdio>

#include "platform/time_text.h"
#include "pos/receipts/receipt_text_backend.h"

namespace kelvane::pos::receipts {

std::string receiptCurrencyCode(std::string_view stored) {
  std::string code;
  for (char c : stored)
    if (c >= 'A' && c <= 'Z') code.push_back(c);
  return code.size() == 3 ? code : "NGN";
}

std::string formatReceiptMoney(double amount, std::string_view currency) {
  if (!std::isfinite(amount)) return "-";
  return detail::formatCurrencyAmount(amount, receiptCurrencyCode(currency));
}

std::string formatCurrency(double amount, std::string_view currency) {
  if (!std::isfinite(amount)) return "-";
  std::string code = receiptCurrencyCode(currency);
  if (code == "XAF" || code == "XOF") return detail::formatGroupedInteger(amount) + " F";
  return detail::formatCurrencyAmount(amount, code);
}

std::string formatReceiptDate(const std::string& iso, const std::string& timeZone) {
  if (iso.empty()) return "";
  std::optional<int64_t> ms = platform::parseIsoUtc(iso);
  if (!ms) return iso;
  return detail::formatDateTime(*ms, timeZone);
}

std::string formatPlainNumber(double value) {
  if (!std::isfinite(value)) return "-";
  char buf[32];
  // 12 significant digits drop the binary noise of sums like 0.1 + 0.2.
  std::snprintf(buf, sizeof buf, "%.12g", value);
  return buf;
}

}  // namespace kelvane::pos::receipts
