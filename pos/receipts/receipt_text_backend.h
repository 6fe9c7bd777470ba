// The locale-dependent half of receipt_money.h, implemented twice: with ICU
// (receipt_text_icu.cpp, the desktop and the CLI) and without it
// (receipt_text_fallback.cpp, the browser build). Only receipt_money.cpp
// calls these.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane::pos::receipts::detail {

// REQUIRES: `amount` finite, `code` three letters A-Z.
std::string formatCurrencyAmount(double amount, const std::string& code);
// The amount rounded half away from zero to a whole number, grouped by
// thousands in en-NG ("-1,234,568"). REQUIRES: finite.
std::string formatGroupedInteger(double amount);
// The en-GB date-and-time form of `epochMs` in `timeZone` ("" = the device's).
std::string formatDateTime(int64_t epochMs, const std::string& timeZone);

}  // namespace kelvane::pos::receipts::detail
