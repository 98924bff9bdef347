#pragma once
// Dates, calendar arithmetic in the user's calendar and time zone, and the
// ISO 8601 form, backed by ICU. The user's zone is TZ (the system's zone when
// TZ is unset), read once per process.

#include <compare>
#include <optional>
#include <string>

namespace platform::calendar {

// A moment: seconds since 1970-01-01 00:00:00 UTC, fractions included.
struct Date {
  double secondsSince1970 = 0;
  auto operator<=>(const Date&) const = default;
};

// The current moment.
Date now();

// The moment `days` calendar days away from `date` in the user's calendar and
// zone, at the same clock time across daylight-saving changes; none when the
// calendar cannot compute it.
std::optional<Date> dateByAddingDays(Date date, int days);

// The moment at which the user's clocks show the given proleptic Gregorian
// date and time (month 1-12). A time skipped by a daylight-saving change is
// read with the offset in force before the change (the time that far after
// the change), and a time that occurs twice means the first of the two.
std::optional<Date> dateFromLocalTime(int year, int month, int day, int hour, int minute,
                                      int second);

// The moment of the given proleptic Gregorian date and time in UTC, exact for
// any year, before 1970 included.
Date dateFromUtcTime(int year, int month, int day, int hour, int minute, int second);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, the fraction of the second dropped.
std::string iso8601String(Date date);

}  // namespace platform::calendar
