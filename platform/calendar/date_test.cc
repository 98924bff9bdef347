/*
 * Checks the date functions against known moments, with New York as the user's zone so that
 * daylight saving comes into play. Comparisons are exact, because whole seconds fit a double
 * without rounding.
 */
#include "platform/calendar/date.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::calendar {
namespace {

// ICU reads the zone once, at its first use: pin it before any test runs.
const bool zonePinned = [] { return setenv("TZ", "America/New_York", 1) == 0; }();

TEST(Date, AddingDaysKeepsTheClockTimeAcrossDaylightSavingChanges) {
  ASSERT_TRUE(zonePinned);
  // 2024-03-09 12:00 EST; clocks go forward on 10 March.
  Date before = dateFromUtcTime(2024, 3, 9, 17, 0, 0);
  // Noon is 17:00 UTC in winter time and 16:00 UTC in summer time, so this day is 23 hours long.
  EXPECT_EQ(dateByAddingDays(before, 1), dateFromUtcTime(2024, 3, 10, 16, 0, 0));
  EXPECT_EQ(dateByAddingDays(before, -1), dateFromUtcTime(2024, 3, 8, 17, 0, 0));
  EXPECT_EQ(dateByAddingDays(before, 0), before);
  // And back on 3 November.
  EXPECT_EQ(dateByAddingDays(dateFromUtcTime(2024, 11, 2, 16, 0, 0), 1),
            dateFromUtcTime(2024, 11, 3, 17, 0, 0));
}

TEST(Date, LocalTimesFollowTheUserZone) {
  // New York is five hours behind UTC in January and four in July, so the same clock time gives
  // two offsets.
  EXPECT_EQ(dateFromLocalTime(2024, 1, 15, 9, 0, 0), dateFromUtcTime(2024, 1, 15, 14, 0, 0));
  EXPECT_EQ(dateFromLocalTime(2024, 7, 15, 9, 0, 0), dateFromUtcTime(2024, 7, 15, 13, 0, 0));
  EXPECT_EQ(dateFromLocalTime(1969, 12, 31, 19, 0, 0), Date{0});
}

TEST(Date, UtcTimesAreExactBefore1970) {
  EXPECT_EQ(dateFromUtcTime(1969, 12, 31, 0, 0, 0).secondsSince1970, -86400);
  // 25567 days before 1970, times 86400.
  EXPECT_EQ(dateFromUtcTime(1900, 1, 1, 0, 0, 0).secondsSince1970, -2208988800.0);
  EXPECT_EQ(dateFromUtcTime(2000, 2, 29, 12, 30, 15).secondsSince1970, 951827415);
}

TEST(Date, Iso8601DropsTheFraction) {
  struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {0.9, "1970-01-01T00:00:00Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {-0.5, "1969-12-31T23:59:59Z"},  // the second that contains it
      {951827415.75, "2000-02-29T12:30:15Z"},
      {-2208988800.0, "1900-01-01T00:00:00Z"},
  };
  // The seconds are printed on failure to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(iso8601String({c.seconds}), c.text) << c.seconds;
}

}  // namespace
}  // namespace platform::calendar
