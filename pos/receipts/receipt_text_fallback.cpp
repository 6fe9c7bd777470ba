// receipt_text_backend.h for the browser build, which has no ICU. It knows
// the currencies the store settings offer, spelled as ICU's en-NG data
// spells them (a code written in letters is followed by a no-break space),
// and any other code as its letters with two decimals. Dates are written in
// UTC whatever zone is asked for: the browser build has no zone data, and
// the page shows the time beside the document in its own zone.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/time_text.h"
#include "pos/receipts/receipt_text_backend.h"

namespace kelvane::pos::receipts::detail {
namespace {

struct CurrencyForm {
  const char* code;
  const char* prefix;
  int digits;
};

constexpr CurrencyForm kForms[] = {
    {"NGN", "\u20a6", 2},          {"USD", "US$", 2},          {"GBP", "\u00a3", 2},
    {"EUR", "\u20ac", 2},          {"GHS", "GHS\u00a0", 2},    {"KES", "KES\u00a0", 2},
    {"ZAR", "ZAR\u00a0", 2},       {"XOF", "F\u202fCFA\u00a0", 0}, {"XAF", "FCFA\u00a0", 0},
};

std::string group(const std::string& digits) {
  std::string out;
  size_t lead = digits.size() % 3;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (i - lead) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// |amount| rounded half away from zero to `digits` decimals, grouped, with
// trailing zeros of the fraction dropped; `negative` tells whether a sign
// is due (a value that rounds to zero prints without one).
std::string magnitude(double amount, int digits, bool& negative) {
  double scale = std::pow(10.0, digits);
  double scaled = std::round(std::fabs(amount) * scale);
  negative = amount < 0 && scaled > 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", scaled);
  std::string all = buf;
  if (static_cast<int>(all.size()) <= digits) all.insert(0, static_cast<size_t>(digits) + 1 - all.size(), '0');
  std::string whole = all.substr(0, all.size() - static_cast<size_t>(digits));
  std::string fraction = all.substr(all.size() - static_cast<size_t>(digits));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return group(whole) + (fraction.empty() ? "" : "." + fraction);
}

}  // namespace

std::string formatCurrencyAmount(double amount, const std::string& code) {
  std::string prefix = code + "\u00a0";
  int digits = 2;
  for (const CurrencyForm& f : kForms)
    if (code == f.code) {
      prefix = f.prefix;
      digits = f.digits;
    }
  bool negative = false;
  std::string number = magnitude(amount, digits, negative);
  return (negative ? "-" : "") + prefix + number;
}

std::string formatGroupedInteger(double amount) {
  bool negative = false;
  std::string number = magnitude(amount, 0, negative);
  return (negative ? "-" : "") + number;
}

std::string formatDateTime(int64_t epochMs, const std::string&) {
  std::string iso = platform::toIsoUtc(epochMs);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + ", " + iso.substr(11, 8);
}

}  // namespace kelvane::pos::receipts::detail
