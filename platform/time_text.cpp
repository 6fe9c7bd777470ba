/*
 * Converts between epoch milliseconds and ISO-8601 text by pure calendar arithmetic, with no call
 * to the system's time functions. Times are split into a day number and a time of day with
 * floorDiv, so moments before 1970 land on the right day. Day numbers and dates convert through
 * daysFromCivil and civilFromDays, which are inverses, and month arithmetic and parsing build on
 * them.
 */
#include "platform/time_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kelvane::platform {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the shifted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days before the month, counting March as 0: April (1) gives 155 / 5 = 31 and May (2) gives 308
  // / 5 = 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. Subtracting 719468 makes 1970-01-01 day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so negative days are lowered first to land in the era below;
  // this keeps doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; parseIsoUtc checks the month before calling.
unsigned daysInMonth(int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool readDigits(const std::string& s, size_t pos, size_t count, int& out) {
  // Callers may pass a position past the end; this test makes that a refusal, and `out` is left
  // untouched.
  if (pos + count > s.size()) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

// Rounds toward negative infinity: -1 ms falls in day -1, at 86399999 ms into it, where plain
// division would give day 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string toIsoUtc(int64_t epochMs) {
  int64_t days = floorDiv(epochMs, 86400000);
  int64_t msOfDay = epochMs - days * 86400000;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y), m, d,
                static_cast<long long>(msOfDay / 3600000), static_cast<long long>(msOfDay / 60000 % 60),
                static_cast<long long>(msOfDay / 1000 % 60), static_cast<long long>(msOfDay % 1000));
  return buf;
}

std::string utcDate(int64_t epochMs) { return toIsoUtc(epochMs).substr(0, 10); }

CivilDate utcCivilDate(int64_t epochMs) {
  CivilDate date{};
  civilFromDays(floorDiv(epochMs, 86400000), date.year, date.month, date.day);
  return date;
}

int64_t addCalendarMonths(int64_t epochMs, int months) {
  int64_t days = floorDiv(epochMs, 86400000);
  int64_t timeOfDay = epochMs - days * 86400000;
  CivilDate date = utcCivilDate(epochMs);
  // Months are counted on one line so that years carry by themselves: March 2026 minus 13 is 24314
  // - 13 = 24301, which is year 2025 and month index 1, February.
  int64_t monthIndex = date.year * 12 + (date.month - 1) + months;
  int64_t year = floorDiv(monthIndex, 12);
  unsigned month = static_cast<unsigned>(monthIndex - year * 12) + 1;
  unsigned day = std::min(date.day, daysInMonth(year, month));
  return daysFromCivil(year, month, day) * 86400000 + timeOfDay;
}

std::optional<int64_t> parseIsoUtc(const std::string& s) {
  int y, mo, d;
  // The size test comes first because s[4] and s[7] are read directly.
  if (s.size() < 10 || !readDigits(s, 0, 4, y) || s[4] != '-' || !readDigits(s, 5, 2, mo) || s[7] != '-' ||
      !readDigits(s, 8, 2, d))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > static_cast<int>(daysInMonth(y, static_cast<unsigned>(mo)))) return std::nullopt;
  int64_t ms = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400000;
  size_t pos = 10;
  if (pos == s.size()) return ms;
  if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
  int h, mi, sec = 0, frac = 0;
  if (!readDigits(s, pos + 1, 2, h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !readDigits(s, pos + 4, 2, mi))
    return std::nullopt;
  pos += 6;
  if (pos < s.size() && s[pos] == ':') {
    if (!readDigits(s, pos + 1, 2, sec)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      size_t start = ++pos;
      // The first digit is worth 100 ms, so ".5" is 500. After three digits the scale is 0 and
      // further digits are read but add nothing.
      int scale = 100;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        frac += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
      }
      if (pos == start) return std::nullopt;
    }
  }
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
  ms += (static_cast<int64_t>(h) * 3600 + mi * 60 + sec) * 1000 + frac;
  if (pos == s.size()) return ms;
  if (s[pos] == 'Z' && pos + 1 == s.size()) return ms;
  if ((s[pos] == '+' || s[pos] == '-') && s.size() == pos + 6 && s[pos + 3] == ':') {
    int oh, om;
    if (!readDigits(s, pos + 1, 2, oh) || !readDigits(s, pos + 4, 2, om)) return std::nullopt;
    int64_t offset = (static_cast<int64_t>(oh) * 60 + om) * 60000;
    // The text gives local time, so an offset ahead of UTC is subtracted: 22:01 at +01:00 is 21:01
    // UTC.
    return s[pos] == '+' ? ms - offset : ms + offset;
  }
  return std::nullopt;
}

}  // namespace kelvane::platform
