// Money and dates as printed documents and the screens write them. The
// grouping, symbols and date order come from ICU's locale data (the desktop
// build); the browser build has no ICU and uses a small formatter of its own
// with the same answers for the en-NG / en-GB forms (receipt_text_fallback.cpp).
#pragma once

#include <string>
#include <string_view>

namespace kelvane::pos::receipts {

// The store's currency code with every character other than A-Z removed;
// "NGN" when nothing is left, or when what is left is not three letters
// (no formatter knows such a code).
std::string receiptCurrencyCode(std::string_view stored);

// The amount as currency in the "en-NG" locale with at least 0 and at most
// the currency's usual number of decimals, halves away from zero:
// ₦4,250, ₦4,250.5, -₦500, US$12.25. A value that is not finite prints "-".
std::string formatReceiptMoney(double amount, std::string_view currency);

// The screens' money form: formatReceiptMoney, except that "XAF" and "XOF"
// print as the grouped number without decimals followed by " F" (4,250 F).
std::string formatCurrency(double amount, std::string_view currency);

// An ISO-8601 time in the "en-GB" date-and-time form, "21/12/2026, 10:15:00",
// in the IANA zone `timeZone` ("" = the device's own zone). Empty text gives
// ""; text that is not a time is returned as it stands.
std::string formatReceiptDate(const std::string& iso, const std::string& timeZone = "");

// A plain number as documents print quantities and rates: no grouping,
// no trailing zeros (2, 7.5, 0.25).
std::string formatPlainNumber(double value);

}  // namespace kelvane::pos::receipts
