/*
 * Converts between Date, a plain count of seconds, and calendar readings. Day arithmetic goes
 * through an ICU calendar and local times through userZone(), while the UTC functions use only
 * std::chrono and integer arithmetic, so they depend on no zone.
 */
#include "platform/calendar/date.h"

#include <unicode/calendar.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/calendar/zone.h"

namespace platform::calendar {
namespace {

// ICU's UDate counts milliseconds since 1970, Date counts seconds.
constexpr double millisecondsPerSecond = 1000.0;

// The user's calendar in the user's zone; one per call, since callers may
// change nothing and ICU calendars are cheap next to a file read.
std::unique_ptr<icu::Calendar> userCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

}  // namespace

Date now() {
  using namespace std::chrono;
  return {duration<double>(system_clock::now().time_since_epoch()).count()};
}

std::optional<Date> dateByAddingDays(Date date, int days) {
  auto calendar = userCalendar();
  if (!calendar) return std::nullopt;
  // ICU calls do nothing once the status holds a failure, so one check after the last call covers
  // all three.
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(date.secondsSince1970 * millisecondsPerSecond, status);
  // Moves the day field instead of adding 86400 seconds, since a day with a clock change lasts 23
  // or 25 hours.
  calendar->add(UCAL_DATE, days, status);
  UDate result = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Date{result / millisecondsPerSecond};
}

std::optional<Date> dateFromLocalTime(int year, int month, int day, int hour, int minute,
                                      int second) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const auto wall = civilSeconds(year, month, day, hour, minute, second);
  return Date{static_cast<double>(userZone().utcFromWall(wall))};
}

Date dateFromUtcTime(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                std::chrono::day{static_cast<unsigned>(day)}};
  // The LL factors keep the sum in 64 bits; 32 would overflow in 2038.
  auto seconds = days.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
  return {static_cast<double>(seconds)};
}

std::string iso8601String(Date date) {
  using namespace std::chrono;
  auto whole = static_cast<long long>(std::floor(date.secondsSince1970));
  // Integer division drops towards zero, so days before 1970 are rounded down by hand: -1 gives
  // -((1 + 86399) / 86400) = -1, which leaves second 86399 of 31 December, 23:59:59.
  auto dayCount = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
  long long secondOfDay = whole - dayCount * 86400;
  year_month_day ymd{sys_days{days{dayCount}}};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), secondOfDay / 3600, secondOfDay / 60 % 60,
                secondOfDay % 60);
  return text;
}

}  // namespace platform::calendar
