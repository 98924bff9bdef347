/*
 * Turns iCalendar wall-clock times into moments and back. A VTIMEZONE is unrolled into a list of
 * offset changes, which Zone sorts and searches; a zone known by name is computed by ICU instead.
 * Wall-clock times are carried as seconds since 1970, counted as if the clock ran on UTC, so
 * applying an offset is a plain addition or subtraction. namedZone and DefinedZones each keep what
 * they built, with an empty entry for input that gave no zone, so that a failure is not worked out
 * again either.
 */
#include "platform/calendar/zone.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <limits>

#include "platform/calendar/event_store.h"
#include "platform/calendar/windows_zone_names.h"
#include "platform/text.h"

namespace platform::calendar {
namespace {

constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date; plain arithmetic, exact
// for any year (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, which puts the leap day at the very end. January 1970 thus
  // belongs to year 1969, with month index 10.
  year -= month <= 2;
  // Division rounds toward zero, so negative years are shifted first: year -1 gives era -1 and
  // year 399 of it.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of daysFromCivil, again with years that begin in March. Day 0 becomes 719468, which
// is era 4, year 369 of it, day 306 of that year and month index 10: 1970-01-01.
CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // The corrections take the leap days out before dividing by 365. The last one matters on the
  // final day of an era only: day 146096 would otherwise land in year 400 instead of 399.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// Rounds down where `/` rounds toward zero: one second before 1970 is on day -1, not day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Real zones change their offset a few times a year; more changes than these
// would only make the list of changes exhaust memory.
constexpr int maxZoneChanges = 10000;

// The changes of one STANDARD or DAYLIGHT observance up to `lastWall`: its
// DTSTART, each step of its rules and each RDATE, all given in the wall-clock
// time of the offset before the change. False when it cannot be used.
bool addObservance(icalcomponent* observance, std::int64_t lastWall,
                   std::vector<Zone::Change>& changes) {
  auto* startProperty = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
  auto* fromProperty = icalcomponent_get_first_property(observance, ICAL_TZOFFSETFROM_PROPERTY);
  auto* toProperty = icalcomponent_get_first_property(observance, ICAL_TZOFFSETTO_PROPERTY);
  // An observance without a start or a target offset is passed over, and the others still make a
  // zone.
  if (!startProperty || !toProperty) return true;
  const icaltimetype start = icalproperty_get_dtstart(startProperty);
  if (icaltime_is_null_time(start)) return true;
  const int to = icalproperty_get_tzoffsetto(toProperty);
  const int from = fromProperty ? icalproperty_get_tzoffsetfrom(fromProperty) : to;
  // The limit holds for the zone as a whole, as all its observances append to the same list.
  auto add = [&](std::int64_t utc) {
    changes.push_back({utc, from, to});
    return changes.size() <= maxZoneChanges;
  };
  const std::int64_t startWall = civilSeconds(start);
  if (!add(startWall - from)) return false;
  for (auto* p : propertiesOf(observance, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype rule = icalproperty_get_rrule(p);
    // libical orders the frequencies from seconds upward, so this refuses hourly rules and finer
    // ones.
    if (rule.freq < ICAL_DAILY_RECURRENCE) return false;
    std::int64_t until = std::min(lastWall, stepHorizon(rule, startWall));
    if (!icaltime_is_null_time(rule.until)) {
      std::int64_t ruleUntil = civilSeconds(rule.until);
      // An UNTIL in UTC is moved to the wall clock on which the rule is stepped: 06:00Z with a
      // `from` of -14400 becomes 02:00.
      until = std::min(until, icaltime_is_utc(rule.until) ? ruleUntil + from : ruleUntil);
    }
    rule.until = wallTimeAt(until, false);
    icaltimetype floating = start;
    floating.zone = nullptr;
    icalrecur_iterator* it = icalrecur_iterator_new(rule, floating);
    if (!it) continue;
    bool usable = true;
    for (icaltimetype t = icalrecur_iterator_next(it); usable && !icaltime_is_null_time(t);
         t = icalrecur_iterator_next(it)) {
      const std::int64_t wall = civilSeconds(t);
      // DTSTART was added above, and the iterator usually yields it again.
      if (wall == startWall) continue;
      usable = add(wall - from);
    }
    // The iterator is freed before the result is looked at, so that giving up does not leak it.
    icalrecur_iterator_free(it);
    if (!usable) return false;
  }
  for (auto* p : propertiesOf(observance, ICAL_RDATE_PROPERTY)) {
    icaltimetype t = icalproperty_get_rdate(p).time;
    if (icaltime_is_null_time(t)) continue;
    const std::int64_t wall = civilSeconds(t);
    // An RDATE in UTC is a moment already; any other is read with the offset before the change.
    if (!add(icaltime_is_utc(t) ? wall : wall - from)) return false;
  }
  return true;
}

std::optional<Zone> zoneFrom(icalcomponent* vtimezone, int lastYear) {
  std::vector<Zone::Change> changes;
  const std::int64_t lastWall = civilSeconds(lastYear + 1, 1, 1, 0, 0, 0);
  for (auto kind : {ICAL_XSTANDARD_COMPONENT, ICAL_XDAYLIGHT_COMPONENT}) {
    for (auto* observance = icalcomponent_get_first_component(vtimezone, kind); observance;
         observance = icalcomponent_get_next_component(vtimezone, kind)) {
      if (!addObservance(observance, lastWall, changes)) return std::nullopt;
    }
  }
  // Zone reads the first change without asking whether there is one, so an empty list must not
  // reach it.
  if (changes.empty()) return std::nullopt;
  return Zone(std::move(changes));
}

// The zone ICU knows by `name`, or null.
std::unique_ptr<icu::BasicTimeZone> icuZone(std::string_view name) {
  auto id = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  icu::UnicodeString unknown, found;
  icu::TimeZone::getUnknown().getID(unknown);
  // For a name it does not know, createTimeZone returns the "unknown" zone rather than null, so
  // the ids are compared.
  if (!zone || zone->getID(found) == unknown) return nullptr;
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
  if (!basic) return nullptr;
  // Both pointers name the same object, so one must let go before the other takes it over.
  zone.release();
  return std::unique_ptr<icu::BasicTimeZone>(basic);
}

}  // namespace

std::int64_t civilSeconds(int year, int month, int day, int hour, int minute, int second) {
  return daysFromCivil(year, month, day) * secondsPerDay + hour * 3600LL + minute * 60LL + second;
}

std::vector<icalproperty*> propertiesOf(icalcomponent* component, icalproperty_kind kind) {
  std::vector<icalproperty*> properties;
  for (auto* p = icalcomponent_get_first_property(component, kind); p;
       p = icalcomponent_get_next_property(component, kind)) {
    properties.push_back(p);
  }
  return properties;
}

std::int64_t civilSeconds(const icaltimetype& wall) {
  return civilSeconds(wall.year, wall.month, wall.day, wall.hour, wall.minute, wall.second);
}

icaltimetype wallTimeAt(std::int64_t seconds, bool isDate) {
  // Rounding down keeps the second of the day from 0 to 86399 before 1970 too: -1 gives 1969-12-31
  // 23:59:59.
  const std::int64_t days = floorDiv(seconds, secondsPerDay);
  const std::int64_t secondOfDay = seconds - days * secondsPerDay;
  const CivilDate date = civilFromDays(days);
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(std::clamp<std::int64_t>(date.year, 0, 9999));
  t.month = date.month;
  t.day = date.day;
  t.is_date = isDate;
  if (!isDate) {
    t.hour = static_cast<int>(secondOfDay / 3600);
    t.minute = static_cast<int>(secondOfDay / 60 % 60);
    t.second = static_cast<int>(secondOfDay % 60);
  }
  return t;
}

std::int64_t stepHorizon(const icalrecurrencetype& rule, std::int64_t fromWall) {
  std::int64_t unit = 0;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      unit = 1;
      break;
    case ICAL_MINUTELY_RECURRENCE:
      unit = 60;
      break;
    case ICAL_HOURLY_RECURRENCE:
      unit = 3600;
      break;
    case ICAL_DAILY_RECURRENCE:
      unit = secondsPerDay;
      break;
    case ICAL_WEEKLY_RECURRENCE:
      unit = 7 * secondsPerDay;
      break;
    case ICAL_MONTHLY_RECURRENCE:
      // The shortest month, as 365 days below is the shortest year, so that the real number of
      // steps stays within the limit.
      unit = 28 * secondsPerDay;
      break;
    default:
      unit = 365 * secondsPerDay;
      break;
  }
  // An interval below 1 counts as 1; otherwise the horizon would not lie after the start.
  return fromWall + maxStepsPerRule * unit * std::max<std::int64_t>(rule.interval, 1);
}

Zone::Zone(std::vector<Change> changes) : changes_(std::move(changes)) {
  std::sort(changes_.begin(), changes_.end(),
            [](const Change& a, const Change& b) { return a.at < b.at; });
  std::int64_t latest = std::numeric_limits<std::int64_t>::min();
  for (const auto& change : changes_) {
    // Spring, from -18000 to -14400 at 07:00Z: `after` applies from 03:00, so the skipped 02:30
    // takes `before`. Autumn, back again at 06:00Z: it applies from 02:00, so 01:30 means its
    // first occurrence. The running maximum keeps the list ascending for the binary search, even
    // when changes lie close together.
    latest = std::max(latest, change.at + std::max(change.before, change.after));
    wallFrom_.push_back(latest);
  }
}

Zone::Zone(std::unique_ptr<icu::BasicTimeZone> zone) : icu_(std::move(zone)) {}
Zone::~Zone() = default;
Zone::Zone(Zone&&) noexcept = default;
Zone& Zone::operator=(Zone&&) noexcept = default;

std::int64_t Zone::utcFromWall(std::int64_t wall) const {
  if (icu_) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // ICU counts in milliseconds. FORMER picks the offset before the change for skipped and for
    // repeated times, in agreement with the listed changes below.
    icu_->getOffsetFromLocal(static_cast<UDate>(wall) * 1000.0, UCAL_TZ_LOCAL_FORMER,
                             UCAL_TZ_LOCAL_FORMER, raw, dst, status);
    if (U_FAILURE(status)) return wall;
    return wall - (raw + dst) / 1000;
  }
  auto after = std::upper_bound(wallFrom_.begin(), wallFrom_.end(), wall);
  if (after == wallFrom_.begin()) return wall - changes_.front().before;
  return wall - changes_[static_cast<std::size_t>(after - wallFrom_.begin()) - 1].after;
}

int Zone::offsetAt(std::int64_t utc) const {
  if (icu_) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    icu_->getOffset(static_cast<UDate>(utc) * 1000.0, false, raw, dst, status);
    return U_FAILURE(status) ? 0 : (raw + dst) / 1000;
  }
  // Finds the first change later than `utc`; the one before it is in force, beginning with its
  // very second.
  auto after = std::upper_bound(changes_.begin(), changes_.end(), utc,
                                [](std::int64_t t, const Change& c) { return t < c.at; });
  if (after == changes_.begin()) return changes_.front().before;
  return std::prev(after)->after;
}

const Zone& userZone() {
  static const Zone zone = [] {
    std::unique_ptr<icu::TimeZone> system(icu::TimeZone::createDefault());
    if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(system.get())) {
      system.release();
      return Zone(std::unique_ptr<icu::BasicTimeZone>(basic));
    }
    // With no usable system zone this is UTC, written as one change from 0 to 0 because the list
    // may not be empty.
    return Zone(std::vector<Zone::Change>{{0, 0, 0}});
  }();
  return zone;
}

namespace {

// The ICU zone that `name` names: an IANA name, else a Windows zone id, else
// a Windows display name.
std::unique_ptr<icu::BasicTimeZone> zoneOfName(std::string_view name) {
  if (auto found = icuZone(name)) return found;
  // Exchange writes "tzone://Microsoft/Utc".
  if (platform::text::equalsIgnoringAsciiCase(name, "UTC")) return icuZone("UTC");
  // Text that is no display name is tried as a Windows id itself.
  auto id = windowsZoneIdOfDisplayName(name).value_or(name);
  if (auto iana = ianaZoneOfWindowsId(id)) return icuZone(*iana);
  return nullptr;
}

}  // namespace

const Zone* namedZone(std::string_view name) {
  static std::map<std::string, std::optional<Zone>, std::less<>> zones;
  if (auto it = zones.find(name); it != zones.end()) return it->second ? &*it->second : nullptr;
  // A name with a path before it names the zone of its last components:
  // "/America/New_York" (the globally unique form), and
  // "/mozilla.org/20050126_1/Asia/Tokyo" names Asia/Tokyo. Longer tails
  // first, so that "America/Argentina/Salta" is not taken for "Salta".
  std::unique_ptr<icu::BasicTimeZone> found = zoneOfName(name);
  for (auto slash = name.find('/'); !found && slash != std::string_view::npos;
       slash = name.find('/', slash + 1)) {
    if (slash + 1 < name.size()) found = zoneOfName(name.substr(slash + 1));
  }
  // Stored under the full name as given, not the tail that matched. Map entries do not move when
  // others are added, so the returned pointers stay valid.
  auto& slot = zones[std::string(name)];
  if (found) slot.emplace(std::move(found));
  return slot ? &*slot : nullptr;
}

const Zone* DefinedZones::zoneFor(icalcomponent* vtimezone, int lastYear) {
  char* text = icalcomponent_as_ical_string_r(vtimezone);
  if (!text) return nullptr;
  // The text is copied before its buffer is freed. The year is part of the key because the list of
  // changes ends with it.
  std::pair<std::string, int> key{text, lastYear};
  icalmemory_free_buffer(text);
  auto it = zones_.find(key);
  // The returned pointer refers to an entry of this map, so it is good for as long as this object
  // lives.
  if (it == zones_.end()) it = zones_.emplace(std::move(key), zoneFrom(vtimezone, lastYear)).first;
  return it->second ? &*it->second : nullptr;
}

}  // namespace platform::calendar
