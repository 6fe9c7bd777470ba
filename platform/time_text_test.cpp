/*
 * Checks parsing, formatting and month arithmetic against fixed epoch values. Most expected times
 * are written as ISO text and go through parseIsoUtc or toIsoUtc, so a fault in either can also
 * fail the month cases.
 */
#include "platform/time_text.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

// value() throws when the text does not parse, so a mistyped test date fails the test instead of
// passing as 0.
int64_t at(const std::string& iso) { return parseIsoUtc(iso).value(); }

TEST(TimeText, ParsesTheStoredFormsAndRefusesImpossibleDates) {
  struct Case {
    std::string text;
    std::optional<int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"2026-12-20", 1797724800000},
      {"2026-12-20 21:01:27", 1797800487000},
      {"2026-12-20T22:01:27.5+01:00", 1797800487500},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-12-20T25:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIsoUtc(c.text), c.ms) << c.text;
  EXPECT_EQ(toIsoUtc(1797800487123), "2026-12-20T21:01:27.123Z");
  // One millisecond before the epoch must fall on the previous day, which needs division that
  // rounds down.
  EXPECT_EQ(toIsoUtc(-1), "1969-12-31T23:59:59.999Z");
}

TEST(TimeText, CalendarMonthsClampToTheLastDayOfShortMonths) {
  struct Case {
    std::string from;
    int months;
    std::string to;
  };
  // The cases cover a common and a leap February, a day that needs no clamping, and steps back
  // within a year and across one.
  const std::vector<Case> cases = {
      {"2026-08-31T10:15:00.000Z", 6, "2027-02-28T10:15:00.000Z"},
      {"2027-08-31T10:15:00.000Z", 6, "2028-02-29T10:15:00.000Z"},
      {"2026-01-15T00:00:00.000Z", 6, "2026-07-15T00:00:00.000Z"},
      {"2026-07-31T23:59:59.999Z", -1, "2026-06-30T23:59:59.999Z"},
      {"2026-03-31T00:00:00.000Z", -13, "2025-02-28T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(toIsoUtc(addCalendarMonths(at(c.from), c.months)), c.to) << c.from;
  CivilDate date = utcCivilDate(at("2028-02-29T23:00:00Z"));
  EXPECT_EQ(date.year, 2028);
  EXPECT_EQ(date.month, 2u);
  EXPECT_EQ(date.day, 29u);
}

}  // namespace
}  // namespace kelvane::platform
