// ICU behind receipt_text_backend.h. Building a formatter costs far more than
// using one and a receipt prints a dozen amounts, so formatters are kept per
// currency and per time zone; ICU's LocalizedNumberFormatter is immutable and
// safe to share between threads, and the date formats are used under a lock
// (SimpleDateFormat is not).
#include <map>
#include <memory>
#include <mutex>

#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucurr.h>

#include "pos/receipts/receipt_text_backend.h"
#include "store/error.h"

namespace kelvane::pos::receipts::detail {
namespace {

using icu::number::LocalizedNumberFormatter;
using icu::number::NumberFormatter;
using icu::number::Precision;

const icu::Locale& nigeria() {
  static const icu::Locale locale("en", "NG");
  return locale;
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

[[noreturn]] void icuFailure(const char* what, UErrorCode status) {
  throw Error(ErrorCode::Internal, std::string("The receipt text could not be formatted (") + what + ": " +
                                       u_errorName(status) + ")");
}

std::mutex formattersMutex;
std::map<std::string, LocalizedNumberFormatter> currencyFormatters;  // GUARDED_BY(formattersMutex)

LocalizedNumberFormatter currencyFormatter(const std::string& code) {
  std::lock_guard<std::mutex> lock(formattersMutex);
  auto it = currencyFormatters.find(code);
  if (it != currencyFormatters.end()) return it->second;
  UErrorCode status = U_ZERO_ERROR;
  UChar isoCode[4];
  u_charsToUChars(code.c_str(), isoCode, 4);
  int32_t digits = ucurr_getDefaultFractionDigits(isoCode, &status);
  icu::CurrencyUnit unit(isoCode, status);
  if (U_FAILURE(status)) icuFailure("currency", status);
  LocalizedNumberFormatter f = NumberFormatter::withLocale(nigeria())
                                   .unit(unit)
                                   .precision(Precision::minMaxFraction(0, digits))
                                   .roundingMode(UNUM_ROUND_HALFUP);
  return currencyFormatters.emplace(code, f).first->second;
}

std::string format(const LocalizedNumberFormatter& f, double amount) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = f.formatDouble(amount, status).toString(status);
  if (U_FAILURE(status)) icuFailure("number", status);
  return toUtf8(text);
}

std::mutex datesMutex;
std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> dateFormats;  // GUARDED_BY(datesMutex)

icu::SimpleDateFormat& dateFormat(const std::string& zone) {
  auto it = dateFormats.find(zone);
  if (it != dateFormats.end()) return *it->second;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale britain("en", "GB");
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(britain, status));
  if (U_FAILURE(status)) icuFailure("date pattern", status);
  // The numeric date with a 24-hour time to the second, as the locale
  // orders and separates them ("dd/MM/y, HH:mm:ss").
  icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMdjms"), status);
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, britain, status);
  if (U_FAILURE(status)) icuFailure("date format", status);
  if (!zone.empty()) format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  return *dateFormats.emplace(zone, std::move(format)).first->second;
}

}  // namespace

std::string formatCurrencyAmount(double amount, const std::string& code) {
  return format(currencyFormatter(code), amount);
}

std::string formatGroupedInteger(double amount) {
  static const LocalizedNumberFormatter whole =
      NumberFormatter::withLocale(nigeria()).precision(Precision::integer()).roundingMode(UNUM_ROUND_HALFUP);
  return format(whole, amount);
}

std::string formatDateTime(int64_t epochMs, const std::string& timeZone) {
  std::lock_guard<std::mutex> lock(datesMutex);
  icu::UnicodeString out;
  dateFormat(timeZone).format(static_cast<UDate>(epochMs), out);
  return toUtf8(out);
}

}  // namespace kelvane::pos::receipts::detail
