#include "platform/calendar/recurrence.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "platform/text.h"

namespace platform::calendar {
namespace {

using platform::text::validText;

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

}  // namespace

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

}  // namespace platform::calendar
