// Stored times are ISO-8601 UTC text with milliseconds and "Z"
// ("2026-12-20T21:01:27.123Z"). These helpers convert between that text and
// milliseconds since the epoch without consulting the local time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvane::platform {

std::string toIsoUtc(int64_t epochMs);

// Accepts "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff]]" with an optional "Z" or
// "+HH:MM"/"-HH:MM" offset, and "YYYY-MM-DD HH:MM:SS" (read as UTC). Returns
// nothing for anything else, including impossible dates.
std::optional<int64_t> parseIsoUtc(const std::string& text);

// "YYYY-MM-DD" of the UTC day holding epochMs.
std::string utcDate(int64_t epochMs);

// A calendar date in the proleptic Gregorian calendar (month and day from 1).
struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The UTC calendar date holding epochMs.
CivilDate utcCivilDate(int64_t epochMs);

// The same UTC time of day `months` calendar months later (or earlier, when
// negative); a day that the target month lacks becomes its last day
// (31 August + 6 months = 28 or 29 February).
int64_t addCalendarMonths(int64_t epochMs, int months);

}  // namespace kelvane::platform
