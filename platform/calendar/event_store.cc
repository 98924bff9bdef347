#include "platform/calendar/event_store.h"

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "platform/calendar/cut_off.h"
#include "platform/calendar/edge_whitespace.h"
#include "platform/calendar/zone.h"
#include "platform/stores/stores.h"
#include "platform/text.h"

namespace platform::calendar {
namespace {

constexpr double secondsPerDay = 86400;

using platform::text::validText;

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// A time as written, and the zone whose clocks it reads; none for UTC. Dates
// and floating times read in the user's zone.
struct Zoned {
  icaltimetype wall = icaltime_null_time();  // without a libical zone
  const Zone* zone = nullptr;
};

std::string_view withoutBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The zones that the TZIDs of one VCALENDAR name: its own VTIMEZONE of that
// name, else the zone known by that name, else (an unknown name) the user's.
// A VTIMEZONE that cannot be used counts as absent.
class FileZones {
 public:
  // `containers`: the VCALENDAR, or what holds the VTIMEZONEs of an event
  // that stands outside any.
  FileZones(std::vector<icalcomponent*> containers, DefinedZones& defined, int lastYear)
      : containers_(std::move(containers)), defined_(defined), lastYear_(lastYear) {}

  const Zone* zoneNamed(const char* tzid) {
    if (!tzid) return &userZone();
    auto [it, fresh] = resolved_.try_emplace(tzid, nullptr);
    if (!fresh) return it->second;
    // Outlook writes "TZID= 1" for the VTIMEZONE whose TZID is "1".
    const std::string_view name = withoutBlanks(tzid);
    const Zone* zone = nullptr;
    if (auto* definition = definitionOf(name)) zone = defined_.zoneFor(definition, lastYear_);
    if (!zone) zone = namedZone(name);
    return it->second = zone ? zone : &userZone();
  }

 private:
  icalcomponent* definitionOf(std::string_view tzid) const {
    for (auto* container : containers_) {
      for (auto* z = icalcomponent_get_first_component(container, ICAL_VTIMEZONE_COMPONENT); z;
           z = icalcomponent_get_next_component(container, ICAL_VTIMEZONE_COMPONENT)) {
        auto* id = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
        if (const char* name = id ? icalproperty_get_tzid(id) : nullptr;
            name && withoutBlanks(name) == tzid) {
          return z;
        }
      }
    }
    return nullptr;
  }

  std::vector<icalcomponent*> containers_;
  DefinedZones& defined_;
  int lastYear_;
  std::map<std::string, const Zone*, std::less<>> resolved_;
};

// One VEVENT with what it needs from its file.
struct Item {
  icalcomponent* event;
  FileZones* zones;
  std::string itemIdentifier;
};

// A property's time with the zone its TZID names.
Zoned zoned(icalproperty* property, icaltimetype time, FileZones& zones) {
  Zoned z{time, nullptr};
  z.wall.zone = nullptr;
  if (icaltime_is_null_time(time) || (icaltime_is_utc(time) && !time.is_date)) return z;
  z.zone = &userZone();
  if (time.is_date) return z;
  if (auto* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
    z.zone = zones.zoneNamed(icalparameter_get_tzid(tzid));
  }
  return z;
}

// libical's own conversions treat floating times and dates as UTC, go wrong
// before 1970 and pick the later of two readings of a repeated time, so the
// moment is computed from the fields here.
std::optional<Date> dateOf(const Zoned& t) {
  if (icaltime_is_null_time(t.wall) || !icaltime_is_valid_time(t.wall)) return std::nullopt;
  const std::int64_t wall = civilSeconds(t.wall);
  return Date{static_cast<double>(t.zone ? t.zone->utcFromWall(wall) : wall)};
}

// The wall-clock reading of the moment `utc` in `like`'s zone.
std::int64_t wallOf(const Zoned& like, std::int64_t utc) {
  return like.zone ? utc + like.zone->offsetAt(utc) : utc;
}

// An event's length: whole days for an all-day event (so that each occurrence
// ends at a local midnight whatever the daylight-saving changes), else seconds.
struct Length {
  bool inDays = false;
  int days = 0;
  double seconds = 0;
};

std::int64_t civilDayNumber(const icaltimetype& t) {
  return civilSeconds(t.year, t.month, t.day, 0, 0, 0) / static_cast<std::int64_t>(secondsPerDay);
}

Length lengthOf(const Item& item, const Zoned& start, Date startDate) {
  Length length;
  if (auto* end = icalcomponent_get_first_property(item.event, ICAL_DTEND_PROPERTY)) {
    Zoned endTime = zoned(end, icalproperty_get_dtend(end), *item.zones);
    if (start.wall.is_date && endTime.wall.is_date) {
      length.inDays = true;
      length.days = static_cast<int>(
          std::max<std::int64_t>(0, civilDayNumber(endTime.wall) - civilDayNumber(start.wall)));
    } else if (auto endDate = dateOf(endTime)) {
      length.seconds = std::max(0.0, endDate->secondsSince1970 - startDate.secondsSince1970);
    }
    return length;
  }
  if (auto* duration = icalcomponent_get_first_property(item.event, ICAL_DURATION_PROPERTY)) {
    icaldurationtype d = icalproperty_get_duration(duration);
    if (start.wall.is_date && d.hours == 0 && d.minutes == 0 && d.seconds == 0 && !d.is_neg) {
      length.inDays = true;
      length.days = static_cast<int>(d.days + 7 * d.weeks);
    } else {
      length.seconds = std::max(0, icaldurationtype_as_int(d));
    }
    return length;
  }
  // Without DTEND or DURATION a date lasts the day, a date-time no time at all.
  if (start.wall.is_date) {
    length.inDays = true;
    length.days = 1;
  }
  return length;
}

double spanOf(const Length& length) {
  return length.inDays ? (length.days + 1) * secondsPerDay : length.seconds;
}

bool overlaps(Date start, Date end, Date windowStart, Date windowEnd) {
  if (end <= start) return start >= windowStart && start <= windowEnd;
  return start < windowEnd && end > windowStart;
}

std::optional<std::string> textOf(const char* text) {
  if (!text) return std::nullopt;
  return validText(text);
}

// What every occurrence of an item shares; its calendar is set once the
// collection's title is known.
Event templateOf(const Item& item) {
  Event event;
  if (const char* uid = icalcomponent_get_uid(item.event); uid && *uid) {
    event.eventIdentifier = validText(uid);
  }
  event.calendarItemIdentifier = item.itemIdentifier;
  event.title = textOf(icalcomponent_get_summary(item.event));
  event.location = textOf(icalcomponent_get_location(item.event));
  event.notes = textOf(icalcomponent_get_description(item.event));
  return event;
}

bool hasPart(const short* part) { return part[0] != ICAL_RECURRENCE_ARRAY_MAX; }

std::vector<int> valuesOf(short* part, int size) {
  std::vector<int> values;
  for (int i = 0; i < size && part[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) values.push_back(part[i]);
  part[0] = ICAL_RECURRENCE_ARRAY_MAX;
  return values;
}

// The BYxxx parts that limit a daily or finer rule (those naming a unit
// coarser than its frequency), applied here instead of by libical: libical
// never matches a negative BYMONTHDAY when it filters, and steps an hourly
// rule with BYHOUR by the hour whatever its INTERVAL. An empty list keeps all.
struct Limits {
  std::vector<int> months, monthDays, yearDays, weekDays, hours, minutes, seconds;

  bool keeps(const icaltimetype& t) const {
    auto in = [](const std::vector<int>& values, int v) {
      return values.empty() || std::find(values.begin(), values.end(), v) != values.end();
    };
    auto inCounted = [](const std::vector<int>& values, int v, int last) {
      return values.empty() || std::any_of(values.begin(), values.end(), [&](int d) {
               return d > 0 ? d == v : last + d + 1 == v;
             });
    };
    const int daysInYear = icaltime_days_in_year(t.year);
    return in(months, t.month) &&
           inCounted(monthDays, t.day, icaltime_days_in_month(t.month, t.year)) &&
           inCounted(yearDays, icaltime_day_of_year(t), daysInYear) &&
           in(weekDays, icaltime_day_of_week(t)) && in(hours, t.hour) && in(minutes, t.minute) &&
           in(seconds, t.second);
  }
};

// Takes the limiting parts out of a daily or finer rule. Left to libical
// when BYSETPOS, which selects among what the limits keep, is there too.
std::optional<Limits> takeLimits(icalrecurrencetype& rule) {
  if (rule.freq > ICAL_DAILY_RECURRENCE || rule.freq == ICAL_NO_RECURRENCE ||
      hasPart(rule.by_set_pos)) {
    return std::nullopt;
  }
  for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    if (icalrecurrencetype_day_position(rule.by_day[i]) != 0) return std::nullopt;
  }
  Limits limits;
  limits.months = valuesOf(rule.by_month, ICAL_BY_MONTH_SIZE);
  limits.monthDays = valuesOf(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  for (int day : valuesOf(rule.by_day, ICAL_BY_DAY_SIZE)) {
    limits.weekDays.push_back(
        static_cast<int>(icalrecurrencetype_day_day_of_week(static_cast<short>(day))));
  }
  if (rule.freq < ICAL_DAILY_RECURRENCE) {
    limits.yearDays = valuesOf(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
    limits.hours = valuesOf(rule.by_hour, ICAL_BY_HOUR_SIZE);
  }
  if (rule.freq < ICAL_HOURLY_RECURRENCE)
    limits.minutes = valuesOf(rule.by_minute, ICAL_BY_MINUTE_SIZE);
  if (rule.freq < ICAL_MINUTELY_RECURRENCE)
    limits.seconds = valuesOf(rule.by_second, ICAL_BY_SECOND_SIZE);
  for (const auto* values : {&limits.months, &limits.monthDays, &limits.yearDays, &limits.weekDays,
                             &limits.hours, &limits.minutes, &limits.seconds}) {
    if (!values->empty()) return limits;
  }
  return std::nullopt;
}

// A yearly rule with BYMONTHDAY and no BYMONTH, BYYEARDAY or BYWEEKNO means
// those days of every month; libical gives January's only. Naming every
// month says the same in a form it reads right.
void addEveryMonthToYearlyMonthDays(icalrecurrencetype& rule) {
  if (rule.freq != ICAL_YEARLY_RECURRENCE || !hasPart(rule.by_month_day) ||
      hasPart(rule.by_month) || hasPart(rule.by_year_day) || hasPart(rule.by_week_no)) {
    return;
  }
  for (short month = 1; month <= 12; ++month) rule.by_month[month - 1] = month;
  rule.by_month[12] = ICAL_RECURRENCE_ARRAY_MAX;
}

// A step of an hourly, minutely or secondly rule in seconds; 0 for coarser rules.
std::int64_t stepSeconds(const icalrecurrencetype& rule) {
  std::int64_t unit = rule.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                      : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                      : rule.freq == ICAL_SECONDLY_RECURRENCE ? 1
                                                              : 0;
  return unit * std::max<short>(rule.interval, 1);
}

// The fixed length of a step on the wall clock of a weekly, daily or finer
// rule; 0 for monthly and yearly ones, whose steps vary.
std::int64_t wallStepSeconds(const icalrecurrencetype& rule) {
  const std::int64_t interval = std::max<short>(rule.interval, 1);
  if (rule.freq == ICAL_WEEKLY_RECURRENCE) return 7 * 86400 * interval;
  if (rule.freq == ICAL_DAILY_RECURRENCE) return 86400 * interval;
  return stepSeconds(rule);
}

// A weekly rule whose only BYDAY is DTSTART's weekday (as calendar programs
// write them) says no more than the same rule without it.
void dropWeeklyStartDay(icalrecurrencetype& rule, const icaltimetype& start) {
  if (rule.freq != ICAL_WEEKLY_RECURRENCE || rule.by_day[0] == ICAL_RECURRENCE_ARRAY_MAX ||
      rule.by_day[1] != ICAL_RECURRENCE_ARRAY_MAX ||
      icalrecurrencetype_day_position(rule.by_day[0]) != 0 ||
      static_cast<int>(icalrecurrencetype_day_day_of_week(rule.by_day[0])) !=
          icaltime_day_of_week(start)) {
    return;
  }
  rule.by_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
}

bool hasNoByParts(const icalrecurrencetype& rule) {
  for (const short* part :
       {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
        rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos}) {
    if (hasPart(part)) return false;
  }
  return true;
}

// An all-day event occurs at most once a day, whatever its rule says; a rule
// finer than a day would only land on the same date again and again (86,400
// steps a day for a secondly one). Such a rule is read as a daily one with
// the whole days of its step, at least one.
void coarsenForDates(icalrecurrencetype& rule) {
  std::int64_t step = stepSeconds(rule);
  if (step == 0) return;
  rule.freq = ICAL_DAILY_RECURRENCE;
  rule.interval = static_cast<short>(std::clamp<std::int64_t>((step + 86399) / 86400, 1, 366));
  for (short* part : {rule.by_second, rule.by_minute, rule.by_hour}) {
    part[0] = ICAL_RECURRENCE_ARRAY_MAX;
  }
}

// UNTIL as a reading of the start's clock: a UTC time in the start's zone, a
// date to the end of its day for a timed start.
std::int64_t untilWall(const icaltimetype& until, const Zoned& start) {
  const std::int64_t wall = civilSeconds(until);
  if (until.is_date) return start.wall.is_date ? wall : wall + 86399;
  if (icaltime_is_utc(until)) return wallOf(start, wall);
  return wall;
}

struct Window {
  Date start;
  Date end;
};

constexpr std::uint32_t droppedOccurrence = UINT32_MAX;

// Collects the occurrences of one event that overlap the window into `out`;
// what they share enters `out.events` with the first of them. Or, for an
// EXRULE, collects the starts of what the rule yields into a set.
class Occurrences {
 public:
  Occurrences(const Item& item, const Zoned& start, const Window& window, MatchingEvents& out)
      : window_(window), out_(out), template_(templateOf(item)) {
    startDate_ = dateOf(start);
    if (!startDate_) return;
    start_ = start;
    template_.isAllDay = start.wall.is_date;
    length_ = lengthOf(item, start, *startDate_);
    for (auto* p : propertiesOf(item.event, ICAL_EXDATE_PROPERTY)) {
      Zoned t = zoned(p, icalproperty_get_exdate(p), *item.zones);
      if (t.wall.is_date && !start.wall.is_date) {
        excludedDays_.insert({t.wall.year, t.wall.month, t.wall.day});
      }
      if (auto d = dateOf(t)) excluded_.insert(*d);
    }
  }

  // The same event's occurrences, collected as starts into `starts`.
  Occurrences(const Occurrences& like, std::set<Date>& starts)
      : window_(like.window_),
        out_(like.out_),
        startDate_(like.startDate_),
        start_(like.start_),
        length_(like.length_),
        collecting_(&starts) {}

  const std::optional<Date>& startDate() const { return startDate_; }
  const Zoned& start() const { return start_; }
  const Length& length() const { return length_; }
  bool full() const { return kept_ >= maxOccurrencesPerEvent; }

  void exclude(const std::set<Date>& starts) { excluded_.insert(starts.begin(), starts.end()); }

  void consider(const Zoned& wall, std::optional<Date> explicitEnd = std::nullopt) {
    auto s = dateOf(wall);
    if (!s || excluded_.contains(*s)) return;
    if (excludedDays_.contains({wall.wall.year, wall.wall.month, wall.wall.day})) return;
    auto e = explicitEnd ? explicitEnd : endOf(wall, *s);
    // Only what falls in the window is remembered, so that the steps of a
    // rule outside it cost no memory.
    if (!e || !overlaps(*s, *e, window_.start, window_.end) || !seen_.insert(*s).second) return;
    ++kept_;
    if (collecting_) {
      collecting_->insert(*s);
      return;
    }
    out_.occurrences.push_back({*s, *e, event()});
  }

  // The entry of what the occurrences share, made now if none was kept.
  std::uint32_t event() {
    if (!event_) {
      event_ = static_cast<std::uint32_t>(out_.events.size());
      out_.events.push_back(std::move(template_));
    }
    return *event_;
  }

  std::optional<Date> endOfStart() const {
    return startDate_ ? endOf(start_, *startDate_) : std::nullopt;
  }

 private:
  std::optional<Date> endOf(const Zoned& occurrence, Date start) const {
    if (!length_.inDays) return Date{start.secondsSince1970 + length_.seconds};
    Zoned end = occurrence;
    icaltime_adjust(&end.wall, length_.days, 0, 0, 0);
    return dateOf(end);
  }

  const Window& window_;
  MatchingEvents& out_;
  Event template_;
  std::optional<std::uint32_t> event_;
  std::optional<Date> startDate_;
  Zoned start_;
  Length length_;
  std::set<Date> excluded_;
  std::set<std::tuple<int, int, int>> excludedDays_;  // EXDATE;VALUE=DATE on timed events
  std::set<Date> seen_;
  std::size_t kept_ = 0;
  std::set<Date>* collecting_ = nullptr;
};

constexpr std::int64_t twoDays = 2 * 86400;

// A weekly, daily or finer rule without BYxxx parts for libical steps the
// wall clock by a fixed length and is followed by arithmetic: its n-th step
// lies n steps after DTSTART. Without limits every step is an occurrence, so
// it resumes at the window in step and counts what lies before it by
// arithmetic; with limits a counted rule is followed from its start. Either
// takes at most maxArithmeticSteps when limits reject steps.
void followFixedSteps(std::int64_t step, int limit, std::optional<std::int64_t> until,
                      std::int64_t before, const std::optional<Limits>& limits, Occurrences& found,
                      const Window& window) {
  const std::int64_t startWall = civilSeconds(found.start().wall);
  const bool skips = !limits || limit == 0;
  int counted = 1;  // DTSTART
  std::int64_t steps = 0;
  for (std::int64_t n = skips ? std::max<std::int64_t>(0, (before - startWall) / step) : 0;; ++n) {
    const std::int64_t wall = startWall + n * step;
    if ((until && wall > *until) || found.full()) return;
    if (limits && ++steps > maxArithmeticSteps) return;
    if (!limits && limit > 0 && n >= limit) return;
    if (n == 0) continue;  // DTSTART, already there
    Zoned t{wallTimeAt(wall, found.start().wall.is_date), found.start().zone};
    if (limits && !limits->keeps(t.wall)) continue;
    if (limits && limit > 0 && ++counted > limit) return;
    if (wall < before) continue;
    if (auto s = dateOf(t); !s || *s > window.end) return;
    found.consider(t);
  }
}

// libical follows every other rule. An open-ended rule resumes near the
// window: one finer than a day as the same rule started at its last step
// before it (libical's own resumption puts such steps out of place), a
// coarser one through libical's resumption. A counted rule is followed from
// its start and what lies before the window only counted. libical never goes
// past the window, UNTIL, or maxStepsPerRule of its steps.
void followWithLibical(icalrecurrencetype rule, int limit, std::optional<std::int64_t> until,
                       std::int64_t before, bool resume, const std::optional<Limits>& limits,
                       Occurrences& found, const Window& window) {
  const Zoned& start = found.start();
  const bool isDate = start.wall.is_date;
  const std::int64_t startWall = civilSeconds(start.wall);
  const std::int64_t step = stepSeconds(rule);
  icaltimetype from = start.wall;
  if (resume && step > 0 && before > startWall) {
    from = wallTimeAt(startWall + (before - startWall) / step * step, false);
  }
  const bool libicalResumes = resume && step == 0;
  auto iterate = [&](std::int64_t fromWall) {
    std::int64_t last =
        std::min(wallOf(start, static_cast<std::int64_t>(window.end.secondsSince1970)) + twoDays,
                 stepHorizon(rule, fromWall));
    if (until) last = std::min(last, *until);
    rule.until = wallTimeAt(last, isDate);
    return icalrecur_iterator_new(rule, from);
  };
  icalrecur_iterator* it = iterate(libicalResumes ? before : civilSeconds(from));
  if (!it) return;
  if (libicalResumes && !icalrecur_iterator_set_start(it, wallTimeAt(before, isDate))) {
    icalrecur_iterator_free(it);
    if (!(it = iterate(startWall))) return;
  }
  int counted = 1;  // DTSTART
  for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t) && !found.full();
       t = icalrecur_iterator_next(it)) {
    if (icaltime_compare(t, start.wall) == 0 || (limits && !limits->keeps(t))) continue;
    if (limit > 0 && ++counted > limit) break;
    if (civilSeconds(t) < before) continue;
    Zoned occurrence{t, start.zone};
    if (auto s = dateOf(occurrence); s && *s > window.end) break;
    found.consider(occurrence);
  }
  icalrecur_iterator_free(it);
}

void followRule(icalrecurrencetype rule, Occurrences& found, const Window& window) {
  const Zoned& start = found.start();
  if (start.wall.is_date) coarsenForDates(rule);
  addEveryMonthToYearlyMonthDays(rule);
  auto limits = takeLimits(rule);
  // DTSTART is always the first occurrence and counts towards COUNT, even
  // when it does not match the rule; libical leaves such a DTSTART out and
  // would yield COUNT instances besides it. COUNT is therefore applied here.
  const int limit = rule.count;
  rule.count = 0;
  std::optional<std::int64_t> until;
  if (!icaltime_is_null_time(rule.until)) until = untilWall(rule.until, start);
  // Occurrences that start before `before`, a wall-clock time, end before the window.
  const Date resume{window.start.secondsSince1970 - spanOf(found.length())};
  const bool startsBefore = resume > *found.startDate();
  const std::int64_t startWall = civilSeconds(start.wall);
  std::int64_t before = startWall;
  if (startsBefore) {
    // Two days' margin, from the start of a day, covers any zone's offset.
    std::int64_t wall = static_cast<std::int64_t>(resume.secondsSince1970) - twoDays;
    before = wall - (wall % 86400 + 86400) % 86400;
  }
  dropWeeklyStartDay(rule, start.wall);
  const std::int64_t step = wallStepSeconds(rule);
  if (step > 0 && hasNoByParts(rule)) {
    followFixedSteps(step, limit, until, before, limits, found, window);
  } else {
    followWithLibical(rule, limit, until, before, startsBefore && limit == 0, limits, found,
                      window);
  }
}

// RDATE: dates, date-times and periods, which libical's own expansion drops.
void addRecurrenceDates(const Item& item, Occurrences& found) {
  for (auto* p : propertiesOf(item.event, ICAL_RDATE_PROPERTY)) {
    if (found.full()) break;
    icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    if (!icaltime_is_null_time(value.time)) {
      found.consider(zoned(p, value.time, *item.zones));
      continue;
    }
    Zoned periodStart = zoned(p, value.period.start, *item.zones);
    auto s = dateOf(periodStart);
    if (!s) continue;
    std::optional<Date> e;
    if (!icaltime_is_null_time(value.period.end)) {
      e = dateOf(zoned(p, value.period.end, *item.zones));
    } else {
      e = Date{s->secondsSince1970 + icaldurationtype_as_int(value.period.duration)};
    }
    found.consider(periodStart, e);
  }
}

// Whether `rule`, begun at `start`, yields `start` itself: a rule yields
// its DTSTART only when the DTSTART matches it.
bool yieldsItsStart(icalrecurrencetype rule, const icaltimetype& start) {
  rule.count = 0;
  rule.until = start;  // no step beyond it
  icaltimetype from = start;
  from.zone = nullptr;
  icalrecur_iterator* it = icalrecur_iterator_new(rule, from);
  if (!it) return false;
  const bool yields = icaltime_compare(icalrecur_iterator_next(it), from) == 0;
  icalrecur_iterator_free(it);
  return yields;
}

// What EXRULEs take out: the starts of the instances they yield within the
// window, found as the occurrences of a rule are.
std::set<Date> exceptionRuleStarts(const Item& item, const Occurrences& found,
                                   const Window& window) {
  std::set<Date> starts;
  for (auto* p : propertiesOf(item.event, ICAL_EXRULE_PROPERTY)) {
    const icalrecurrencetype rule = icalproperty_get_exrule(p);
    if (rule.freq == ICAL_NO_RECURRENCE) continue;
    if (yieldsItsStart(rule, found.start().wall)) starts.insert(*found.startDate());
    Occurrences excluded(found, starts);
    followRule(rule, excluded, window);
  }
  return starts;
}

enum class Instances {
  all,            // DTSTART and what its rules and dates add
  first,          // DTSTART alone: an override is one instance, whatever rule it carries
  firstForLater,  // the same, for an override whose texts later occurrences take too
};

// The instance at DTSTART of what expand() expanded, and the entry of what
// its occurrences share, whether or not it lies in the window.
struct Expanded {
  std::optional<std::uint32_t> event;  // made for Instances::firstForLater only
  Date start;
  Date end;
};

// Appends the occurrences of one event that overlap the window.
std::optional<Expanded> expand(const Item& item, const Window& window, MatchingEvents& out,
                               Instances instances) {
  icalproperty* startProperty = icalcomponent_get_first_property(item.event, ICAL_DTSTART_PROPERTY);
  if (!startProperty) return std::nullopt;
  Occurrences found(item,
                    zoned(startProperty, icalproperty_get_dtstart(startProperty), *item.zones),
                    window, out);
  if (!found.startDate()) return std::nullopt;
  if (instances == Instances::all) found.exclude(exceptionRuleStarts(item, found, window));
  found.consider(found.start());
  if (instances == Instances::all) {
    for (auto* p : propertiesOf(item.event, ICAL_RRULE_PROPERTY)) {
      if (found.full()) break;
      followRule(icalproperty_get_rrule(p), found, window);
    }
    addRecurrenceDates(item, found);
  }
  auto end = found.endOfStart();
  if (!end) return std::nullopt;
  std::optional<std::uint32_t> event;
  if (instances == Instances::firstForLater) event = found.event();
  return Expanded{event, *found.startDate(), *end};
}

std::optional<Date> recurrenceIdOf(const Item& item) {
  auto* p = icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY);
  if (!p) return std::nullopt;
  return dateOf(zoned(p, icalproperty_get_recurrenceid(p), *item.zones));
}

std::vector<icalcomponent*> vcalendarsOf(icalcomponent* root) {
  std::vector<icalcomponent*> vcalendars;
  if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
    vcalendars.push_back(root);
  } else {
    for (auto* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
      vcalendars.push_back(c);
    }
  }
  return vcalendars;
}

std::optional<std::string> calendarNameOf(icalcomponent* vcalendar) {
  for (auto* p = icalcomponent_get_first_property(vcalendar, ICAL_X_PROPERTY); p;
       p = icalcomponent_get_next_property(vcalendar, ICAL_X_PROPERTY)) {
    const char* name = icalproperty_get_x_name(p);
    if (!name || std::string_view(name) != "X-WR-CALNAME") continue;
    // Parameters do not change the value: with VALUE=TEXT libical holds it
    // as text, not as the value of an extension.
    icalvalue* v = icalproperty_get_value(p);
    const char* value = !v                                    ? nullptr
                        : icalvalue_isa(v) == ICAL_TEXT_VALUE ? icalvalue_get_text(v)
                        : icalvalue_isa(v) == ICAL_X_VALUE    ? icalvalue_get_x(v)
                                                              : icalproperty_get_value_as_string(p);
    if (value && *value) return validText(value);
  }
  return std::nullopt;
}

// Which of several copies of one event, or of one override, counts: the
// highest SEQUENCE, then the latest DTSTAMP; of equal copies, the first.
struct Version {
  int sequence = 0;
  std::int64_t stamp = std::numeric_limits<std::int64_t>::min();
  auto operator<=>(const Version&) const = default;
};

Version versionOf(icalcomponent* event) {
  Version version;
  if (auto* p = icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)) {
    version.sequence = icalproperty_get_sequence(p);
  }
  if (auto* p = icalcomponent_get_first_property(event, ICAL_DTSTAMP_PROPERTY)) {
    icaltimetype t = icalproperty_get_dtstamp(p);
    if (!icaltime_is_null_time(t) && icaltime_is_valid_time(t)) version.stamp = civilSeconds(t);
  }
  return version;
}

bool isThisAndFuture(icalcomponent* event) {
  auto* id = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
  auto* range = id ? icalproperty_get_first_parameter(id, ICAL_RANGE_PARAMETER) : nullptr;
  return range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE;
}

// How far a RANGE=THISANDFUTURE override can move its master's later
// occurrences: its shift and its length.
double reachOf(const Item& item) {
  auto* startProperty = icalcomponent_get_first_property(item.event, ICAL_DTSTART_PROPERTY);
  auto id = recurrenceIdOf(item);
  if (!startProperty || !id) return 0;
  Zoned start = zoned(startProperty, icalproperty_get_dtstart(startProperty), *item.zones);
  auto startDate = dateOf(start);
  if (!startDate) return 0;
  const double shift = std::abs(startDate->secondsSince1970 - id->secondsSince1970);
  // Moves farther than a year are not edits of a series; the bound keeps the
  // wider window from costing more than a year's occurrences.
  constexpr double longestReach = 400 * secondsPerDay;
  return std::min(longestReach, shift + spanOf(lengthOf(item, start, *startDate)));
}

// One collection's files, read one at a time so that memory does not grow
// with the collection. libical leaves RECURRENCE-ID overrides to the caller:
// each override is expanded as it comes, and the occurrences it replaces are
// taken out of its master's (or, for RANGE=THISANDFUTURE, changed) once every
// file is read, since the two may lie in different files.
class CollectionReader {
 public:
  // `earlier`: the UIDs that earlier stores gave, whose events are theirs;
  // `given` collects the UIDs of this one.
  CollectionReader(const Window& window, DefinedZones& zones, int lastYear,
                   const std::set<std::string, std::less<>>& earlier,
                   std::set<std::string, std::less<>>& given, MatchingEvents& out)
      : window_(window),
        zones_(zones),
        lastYear_(lastYear),
        earlier_(earlier),
        given_(given),
        out_(out),
        first_(out.occurrences.size()),
        firstEvent_(out.events.size()) {}

  // An item's iCalendar text; `stem` names its events that lack a UID.
  void readText(const std::string& text, const std::string& stem) {
    std::string prepared = withEdgeWhitespaceKept(text);
    keepCompleteComponents(prepared);
    ComponentPtr root(icalparser_parse_string(prepared.c_str()));
    if (!root) return;
    std::vector<std::unique_ptr<FileZones>> fileZones;
    std::vector<Item> items;
    auto addEvents = [&](icalcomponent* container) {
      for (auto* e = icalcomponent_get_first_component(container, ICAL_VEVENT_COMPONENT); e;
           e = icalcomponent_get_next_component(container, ICAL_VEVENT_COMPONENT)) {
        items.push_back({e, fileZones.back().get(), ""});
      }
    };
    const auto vcalendars = vcalendarsOf(root.get());
    for (auto* vcalendar : vcalendars) {
      if (!calendarName_) calendarName_ = calendarNameOf(vcalendar);
      fileZones.push_back(std::make_unique<FileZones>(std::vector{vcalendar}, zones_, lastYear_));
      addEvents(vcalendar);
    }
    // A stray END closes the VCALENDAR early in libical's reading, and the
    // events after it stand outside it, as does the VEVENT of a file that
    // has no VCALENDAR: they count as well, with every zone of the file.
    std::vector<icalcomponent*> everything{root.get()};
    everything.insert(everything.end(), vcalendars.begin(), vcalendars.end());
    fileZones.push_back(std::make_unique<FileZones>(everything, zones_, lastYear_));
    if (icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT) {
      items.push_back({root.get(), fileZones.back().get(), ""});
    } else if (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
      addEvents(root.get());
    }
    // A master whose later occurrences an override of the same file moves
    // is expanded over a window wide enough for those that it moves into
    // the window.
    std::map<std::string, double, std::less<>> reaches;
    for (std::size_t n = 0; n < items.size(); ++n) {
      items[n].itemIdentifier = items.size() == 1 ? stem : stem + "#" + std::to_string(n + 1);
      const char* uid = icalcomponent_get_uid(items[n].event);
      if (uid && *uid && isThisAndFuture(items[n].event)) {
        double& reach = reaches[uid];
        reach = std::max(reach, reachOf(items[n]));
      }
    }
    for (const auto& item : items) {
      const char* uid = icalcomponent_get_uid(item.event);
      auto reach = uid ? reaches.find(std::string_view(uid)) : reaches.end();
      add(item, reach == reaches.end() ? 0 : reach->second);
    }
  }

  // Applies the overrides to their masters' occurrences and gives every
  // event its calendar.
  void finish(const Calendar& calendar) {
    auto& occurrences = out_.occurrences;
    for (const auto& [uid, master] : masters_) {
      auto overrides = overrides_.find(uid);
      if (overrides == overrides_.end() && !master.widened) continue;
      std::map<Date, const OverrideCopy*> fromThenOn;
      if (overrides != overrides_.end()) {
        for (const auto& [id, copy] : overrides->second) {
          if (copy.thisAndFuture) fromThenOn.emplace(id, &copy);
        }
      }
      for (std::size_t i = master.begin; i < master.end; ++i) {
        auto& occurrence = occurrences[i];
        if (occurrence.event == droppedOccurrence) continue;
        if (overrides != overrides_.end() && overrides->second.contains(occurrence.start)) {
          occurrence.event = droppedOccurrence;
          continue;
        }
        if (auto later = fromThenOn.lower_bound(occurrence.start); later != fromThenOn.begin()) {
          const OverrideCopy& change = *std::prev(later)->second;
          occurrence.start.secondsSince1970 += change.shift;
          occurrence.end.secondsSince1970 = occurrence.start.secondsSince1970 + change.span;
          occurrence.event = change.event;
        }
        if (!overlaps(occurrence.start, occurrence.end, window_.start, window_.end)) {
          occurrence.event = droppedOccurrence;
        }
      }
    }
    occurrences.erase(
        std::remove_if(
            occurrences.begin() + static_cast<std::ptrdiff_t>(first_), occurrences.end(),
            [](const MatchingEvents::Occurrence& o) { return o.event == droppedOccurrence; }),
        occurrences.end());
    for (std::size_t i = firstEvent_; i < out_.events.size(); ++i)
      out_.events[i].calendar = calendar;
  }

  const std::optional<std::string>& calendarName() const { return calendarName_; }

 private:
  struct MasterCopy {
    Version version;
    std::size_t begin, end;  // its occurrences
    bool widened;            // expanded over a wider window than the collection's
  };
  struct OverrideCopy {
    Version version;
    std::size_t begin, end;  // its occurrence, if it lies in the window
    bool thisAndFuture;
    std::uint32_t event;
    double shift;  // its start less the start it replaces
    double span;   // its end less its start
  };

  void drop(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) out_.occurrences[i].event = droppedOccurrence;
  }

  void add(const Item& item, double reach) {
    const char* uid = icalcomponent_get_uid(item.event);
    const bool hasUid = uid && *uid;
    if (hasUid) {
      if (earlier_.contains(std::string_view(uid))) return;
      given_.emplace(uid);
    }
    const Version version = versionOf(item.event);
    const std::size_t begin = out_.occurrences.size();
    if (icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY)) {
      if (!hasUid) return;
      auto id = recurrenceIdOf(item);
      if (!id) {
        expand(item, window_, out_, Instances::first);
        return;
      }
      auto& byId = overrides_[uid];
      auto known = byId.find(*id);
      if (known != byId.end()) {
        if (known->second.version >= version) return;
        drop(known->second.begin, known->second.end);
      }
      const bool thisAndFuture = isThisAndFuture(item.event);
      auto expanded =
          expand(item, window_, out_, thisAndFuture ? Instances::firstForLater : Instances::first);
      if (!expanded) {
        // An override without a usable start still takes its occurrence out.
        byId.insert_or_assign(*id, OverrideCopy{version, begin, begin, false, 0, 0, 0});
        return;
      }
      byId.insert_or_assign(
          *id, OverrideCopy{version, begin, out_.occurrences.size(), thisAndFuture,
                            expanded->event.value_or(0),
                            expanded->start.secondsSince1970 - id->secondsSince1970,
                            expanded->end.secondsSince1970 - expanded->start.secondsSince1970});
      return;
    }
    if (hasUid) {
      if (auto known = masters_.find(uid); known != masters_.end()) {
        if (known->second.version >= version) return;
        drop(known->second.begin, known->second.end);
      }
    }
    const Window wider{Date{window_.start.secondsSince1970 - reach},
                       Date{window_.end.secondsSince1970 + reach}};
    expand(item, reach > 0 ? wider : window_, out_, Instances::all);
    if (hasUid) {
      masters_.insert_or_assign(uid,
                                MasterCopy{version, begin, out_.occurrences.size(), reach > 0});
    }
  }

  const Window& window_;
  DefinedZones& zones_;
  int lastYear_;
  const std::set<std::string, std::less<>>& earlier_;
  std::set<std::string, std::less<>>& given_;
  MatchingEvents& out_;
  std::size_t first_;
  std::size_t firstEvent_;
  std::optional<std::string> calendarName_;
  std::map<std::string, MasterCopy> masters_;
  std::map<std::string, std::map<Date, OverrideCopy>> overrides_;  // by UID and RECURRENCE-ID
};

}  // namespace

std::expected<EventStore, std::string> EventStore::open() {
  auto calendars = platform::stores::calendars();
  if (!calendars) return std::unexpected(calendars.error());
  return EventStore(std::move(*calendars));
}

Event MatchingEvents::operator[](std::size_t index) const {
  const Occurrence& occurrence = occurrences[index];
  Event event = events[occurrence.event];
  event.startDate = occurrence.start;
  event.endDate = occurrence.end;
  return event;
}

MatchingEvents EventStore::occurrencesMatching(Date start, Date end) const {
  MatchingEvents matching;
  DefinedZones zones;
  // Zones list their changes up to the year after the window's end.
  const int lastYear = std::stoi(iso8601String(end).substr(0, 4)) + 1;
  const Window window{start, end};
  // The same event in two stores (a calendar account that two programs
  // keep) is the earlier store's.
  std::set<std::string, std::less<>> earlier, given;
  std::size_t store = 0;
  for (const auto& calendar : calendars_) {
    if (calendar.store != store) {
      earlier.merge(given);
      given.clear();
      store = calendar.store;
    }
    CollectionReader reader(window, zones, lastYear, earlier, given, matching);
    for (std::size_t i = 0; i < calendar.texts.size(); ++i) {
      reader.readText(calendar.texts[i],
                      i < calendar.names.size() ? calendar.names[i] : calendar.title);
    }
    reader.finish(
        {calendar.titledByTexts ? reader.calendarName().value_or(calendar.title) : calendar.title});
  }
  std::stable_sort(matching.occurrences.begin(), matching.occurrences.end(),
                   [](const MatchingEvents::Occurrence& a, const MatchingEvents::Occurrence& b) {
                     return a.start < b.start;
                   });
  return matching;
}

std::vector<Event> EventStore::eventsMatching(Date start, Date end) const {
  const MatchingEvents matching = occurrencesMatching(start, end);
  std::vector<Event> events;
  events.reserve(matching.size());
  for (std::size_t i = 0; i < matching.size(); ++i) events.push_back(matching[i]);
  return events;
}

}  // namespace platform::calendar
