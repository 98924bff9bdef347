#include "platform/calendar/event_store.h"

#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "platform/files.h"
#include "platform/text.h"

namespace platform::calendar {
namespace {

namespace fs = std::filesystem;

constexpr double secondsPerDay = 86400;

struct Collection {
  std::string name;             // the directory's name, the title of last resort
  std::vector<fs::path> files;  // in name order
  std::optional<std::string> displayName;
};

std::vector<fs::path> roots() {
  std::vector<fs::path> result;
  const char* listed = std::getenv("VESSIK_CALENDARS_PATH");
  if (listed && *listed) {
    for (auto& entry : platform::files::pathList(listed)) result.emplace_back(entry);
    return result;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    result.push_back(fs::path(home) / ".calendars");
  }
  return result;
}

bool isCalendarFile(const fs::path& path) {
  auto name = path.filename().string();
  return !name.empty() && name.front() != '.' && platform::files::hasExtension(name, "ics");
}

std::optional<std::string> readFile(const fs::path& path) {
  auto bytes = platform::files::readWholeFile(path);
  if (!bytes) return std::nullopt;
  return *std::move(bytes);
}


std::optional<std::string> displayNameOf(const fs::path& directory) {
  std::error_code error;
  if (!fs::is_regular_file(directory / "displayname", error)) return std::nullopt;
  auto text = readFile(directory / "displayname");
  if (!text) return std::nullopt;
  auto name =
      platform::text::trimmed(platform::text::validText(*text), platform::text::TrimSet::whitespaceAndNewlines);
  if (name.empty()) return std::nullopt;
  return name;
}

// Unreadable directories are passed over: the events document has no way to
// report them, and the other calendars still count.
std::vector<Collection> collections() {
  std::vector<Collection> result;
  for (const auto& root : roots()) {
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
      result.push_back({root.stem().string(), {root}, std::nullopt});
      continue;
    }
    if (!fs::is_directory(root, error)) continue;
    std::map<fs::path, std::vector<fs::path>> byDirectory;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with('.')) {
        if (it->is_directory(error)) it.disable_recursion_pending();
        continue;
      }
      if (isCalendarFile(it->path()) && it->is_regular_file(error)) {
        byDirectory[it->path().parent_path()].push_back(it->path());
      }
    }
    for (auto& [directory, files] : byDirectory) {
      std::sort(files.begin(), files.end());
      result.push_back({directory.filename().string(), std::move(files), displayNameOf(directory)});
    }
  }
  return result;
}

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// One VEVENT with what it needs from its file.
struct Item {
  icalcomponent* event;
  icalcomponent* vcalendar;  // for its VTIMEZONEs
  std::string itemIdentifier;
};

// A component has one property cursor, which every getter (the UID, the
// summary) moves; a list taken first survives them.
std::vector<icalproperty*> propertiesOf(icalcomponent* component, icalproperty_kind kind) {
  std::vector<icalproperty*> properties;
  for (auto* p = icalcomponent_get_first_property(component, kind); p;
       p = icalcomponent_get_next_property(component, kind)) {
    properties.push_back(p);
  }
  return properties;
}

// libical lists every offset change of a file's zone from the zone's start
// to the year it needs (at most a few years past the current one) the first
// time a time in it is resolved. A zone whose observances change the offset
// more often than daily, or more than maxZoneChanges times in all up to
// lastZoneYear, would make that list exhaust memory; real zones change a few
// times a year. Such a zone is unusable: it is taken out of its file, so that
// its TZID resolves to the built-in zone of that name if there is one, and
// leaves the times floating (in the user's zone) otherwise.
constexpr int maxZoneChanges = 10000;
constexpr int lastZoneYear = 2040;

bool zoneIsUsable(icalcomponent* vtimezone) {
  int changes = 0;
  for (auto kind : {ICAL_XSTANDARD_COMPONENT, ICAL_XDAYLIGHT_COMPONENT}) {
    for (auto* observance = icalcomponent_get_first_component(vtimezone, kind); observance;
         observance = icalcomponent_get_next_component(vtimezone, kind)) {
      changes += static_cast<int>(propertiesOf(observance, ICAL_RDATE_PROPERTY).size()) + 1;
      if (changes > maxZoneChanges) return false;
      auto* startProperty = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
      if (!startProperty) continue;
      icaltimetype start = icalproperty_get_dtstart(startProperty);
      for (auto* p : propertiesOf(observance, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq < ICAL_DAILY_RECURRENCE) return false;
        if (icaltime_is_null_time(start)) continue;
        icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
        if (!it) continue;
        for (icaltimetype t = icalrecur_iterator_next(it);
             !icaltime_is_null_time(t) && t.year <= lastZoneYear; t = icalrecur_iterator_next(it)) {
          if (++changes > maxZoneChanges) break;
        }
        icalrecur_iterator_free(it);
        if (changes > maxZoneChanges) return false;
      }
    }
  }
  return true;
}

void dropUnusableZones(icalcomponent* vcalendar) {
  std::vector<icalcomponent*> unusable;
  for (auto* zone = icalcomponent_get_first_component(vcalendar, ICAL_VTIMEZONE_COMPONENT); zone;
       zone = icalcomponent_get_next_component(vcalendar, ICAL_VTIMEZONE_COMPONENT)) {
    if (!zoneIsUsable(zone)) unusable.push_back(zone);
  }
  for (auto* zone : unusable) {
    icalcomponent_remove_component(vcalendar, zone);
    icalcomponent_free(zone);
  }
}

icaltimezone* zoneNamed(const char* tzid, icalcomponent* vcalendar) {
  if (!tzid) return nullptr;
  if (auto* zone = icalcomponent_get_timezone(vcalendar, tzid)) return zone;
  if (auto* zone = icaltimezone_get_builtin_timezone(tzid)) return zone;
  return icaltimezone_get_builtin_timezone_from_tzid(tzid);
}

// A property's time with the zone its TZID names; a TZID that resolves
// nowhere leaves the time floating.
icaltimetype zoned(icalproperty* property, icaltimetype time, icalcomponent* vcalendar) {
  if (icaltime_is_null_time(time) || time.is_date || icaltime_is_utc(time)) return time;
  time.zone = nullptr;
  if (auto* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
    time.zone = zoneNamed(icalparameter_get_tzid(tzid), vcalendar);
  }
  return time;
}

// libical's own conversions treat floating times and dates as UTC and go
// wrong before 1970, so the moment is computed from the fields here: dates
// and floating times in the user's zone, zoned times through UTC fields.
std::optional<Date> dateOf(icaltimetype time) {
  if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time)) return std::nullopt;
  if (time.is_date) return dateFromLocalTime(time.year, time.month, time.day, 0, 0, 0);
  if (time.zone && !icaltime_is_utc(time)) {
    time = icaltime_convert_to_zone(time, icaltimezone_get_utc_timezone());
  } else if (!time.zone) {
    return dateFromLocalTime(time.year, time.month, time.day, time.hour, time.minute, time.second);
  }
  return dateFromUtcTime(time.year, time.month, time.day, time.hour, time.minute, time.second);
}

// An event's length: whole days for an all-day event (so that each occurrence
// ends at a local midnight whatever the daylight-saving changes), else seconds.
struct Length {
  bool inDays = false;
  int days = 0;
  double seconds = 0;
};

long long civilDayNumber(const icaltimetype& t) {
  return static_cast<long long>(dateFromUtcTime(t.year, t.month, t.day, 0, 0, 0).secondsSince1970 /
                                secondsPerDay);
}

Length lengthOf(icalcomponent* event, icaltimetype start, Date startDate,
                icalcomponent* vcalendar) {
  Length length;
  if (auto* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
    icaltimetype endTime = zoned(end, icalproperty_get_dtend(end), vcalendar);
    if (start.is_date && endTime.is_date) {
      length.inDays = true;
      length.days =
          static_cast<int>(std::max(0LL, civilDayNumber(endTime) - civilDayNumber(start)));
    } else if (auto endDate = dateOf(endTime)) {
      length.seconds = std::max(0.0, endDate->secondsSince1970 - startDate.secondsSince1970);
    }
    return length;
  }
  if (auto* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    icaldurationtype d = icalproperty_get_duration(duration);
    if (start.is_date && d.hours == 0 && d.minutes == 0 && d.seconds == 0 && !d.is_neg) {
      length.inDays = true;
      length.days = static_cast<int>(d.days + 7 * d.weeks);
    } else {
      length.seconds = std::max(0, icaldurationtype_as_int(d));
    }
    return length;
  }
  // Without DTEND or DURATION a date lasts the day, a date-time no time at all.
  if (start.is_date) {
    length.inDays = true;
    length.days = 1;
  }
  return length;
}

std::optional<Date> endOf(icaltimetype occurrence, Date start, const Length& length) {
  if (!length.inDays) return Date{start.secondsSince1970 + length.seconds};
  icaltime_adjust(&occurrence, length.days, 0, 0, 0);
  return dateOf(occurrence);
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
  return platform::text::validText(text);
}

Event eventFrom(const Item& item, Date start, Date end, bool allDay, const Calendar& calendar) {
  Event event;
  if (const char* uid = icalcomponent_get_uid(item.event); uid && *uid) {
    event.eventIdentifier = platform::text::validText(uid);
  }
  event.calendarItemIdentifier = item.itemIdentifier;
  event.title = textOf(icalcomponent_get_summary(item.event));
  event.startDate = start;
  event.endDate = end;
  event.isAllDay = allDay;
  event.calendar = calendar;
  event.location = textOf(icalcomponent_get_location(item.event));
  event.notes = textOf(icalcomponent_get_description(item.event));
  return event;
}

// libical's iterator never matches a negative BYMONTHDAY when it filters
// (DAILY and finer frequencies). Such a rule is expanded without its
// BYMONTHDAY, and COUNT, which must count only the kept days, applied here.
struct MonthDayFilter {
  std::vector<int> days;
  int count = 0;

  bool keeps(const icaltimetype& t) const {
    int daysInMonth = icaltime_days_in_month(t.month, t.year);
    return std::any_of(days.begin(), days.end(),
                       [&](int d) { return d > 0 ? d == t.day : daysInMonth + d + 1 == t.day; });
  }
};

std::optional<MonthDayFilter> takeNegativeMonthDays(icalrecurrencetype& rule) {
  if (rule.freq > ICAL_DAILY_RECURRENCE || rule.freq == ICAL_NO_RECURRENCE) return std::nullopt;
  MonthDayFilter filter;
  bool negative = false;
  for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX;
       ++i) {
    filter.days.push_back(rule.by_month_day[i]);
    negative = negative || rule.by_month_day[i] < 0;
  }
  if (!negative) return std::nullopt;
  rule.by_month_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
  filter.count = rule.count;
  rule.count = 0;
  return filter;
}

// The wall-clock time, in `like`'s frame, a little before `moment`: where an
// open-ended rule may start iterating without missing an occurrence.
icaltimetype wallTimeBefore(Date moment, const icaltimetype& like) {
  auto seconds = static_cast<long long>(moment.secondsSince1970);
  long long dayCount = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  icaltimetype t = icaltime_null_time();
  // Two days' margin covers any zone's offset from UTC.
  dayCount -= 2;
  using namespace std::chrono;
  year_month_day ymd{sys_days{days{dayCount}}};
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.is_date = like.is_date;
  t.zone = like.zone;
  return t;
}

long long civilSeconds(const icaltimetype& t) {
  return static_cast<long long>(
      dateFromUtcTime(t.year, t.month, t.day, t.hour, t.minute, t.second).secondsSince1970);
}

// A step of an hourly, minutely or secondly rule in seconds; 0 for coarser rules.
long long stepSeconds(const icalrecurrencetype& rule) {
  long long unit = rule.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                   : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                   : rule.freq == ICAL_SECONDLY_RECURRENCE ? 1
                                                           : 0;
  return unit * std::max<short>(rule.interval, 1);
}

// Where a rule resumes, and how many of its steps lie before that point.
struct Resume {
  icaltimetype at;
  long long stepsBefore = 0;
};

// libical resumes an hourly, minutely or secondly rule at exactly the time it
// is given, out of step with the rule's interval; such a rule resumes at the
// last step of its own before `target`.
Resume resumePoint(const icalrecurrencetype& rule, icaltimetype start, icaltimetype target) {
  long long step = stepSeconds(rule);
  if (step == 0) return {target};
  long long steps = (civilSeconds(target) - civilSeconds(start)) / step;
  if (steps <= 0) return {start};
  icaltimetype aligned = start;
  long long total = steps * step;
  icaltime_adjust(&aligned, static_cast<int>(total / 86400), 0, 0, static_cast<int>(total % 86400));
  return {aligned, steps};
}

bool hasNoByParts(const icalrecurrencetype& rule) {
  for (const short* part :
       {rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
        rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos}) {
    if (part[0] != ICAL_RECURRENCE_ARRAY_MAX) return false;
  }
  return true;
}

// A rule whose every step is an occurrence and whose steps have a fixed
// length: where it stands at any moment, and how many of its occurrences lie
// before, follow from arithmetic alone.
bool hasFixedSteps(const icalrecurrencetype& rule, const icaltimetype& start) {
  return stepSeconds(rule) > 0 && !start.is_date && hasNoByParts(rule);
}

// An all-day event occurs at most once a day, whatever its rule says; a rule
// finer than a day would only land on the same date again and again (86,400
// steps a day for a secondly one). Such a rule is read as a daily one with
// the whole days of its step, at least one.
void coarsenForDates(icalrecurrencetype& rule) {
  long long step = stepSeconds(rule);
  if (step == 0) return;
  rule.freq = ICAL_DAILY_RECURRENCE;
  rule.interval = static_cast<short>(std::clamp<long long>((step + 86399) / 86400, 1, 366));
  for (short* part : {rule.by_second, rule.by_minute, rule.by_hour}) {
    part[0] = ICAL_RECURRENCE_ARRAY_MAX;
  }
}

struct Expansion {
  const Calendar& calendar;
  Date windowStart;
  Date windowEnd;
  std::vector<Event>& out;
};

// Expands one event (the master of its UID) with its overrides' occurrences
// taken out, and appends the occurrences that overlap the window.
void expand(const Item& item, const std::set<Date>& overridden, const Expansion& x) {
  icalproperty* startProperty = icalcomponent_get_first_property(item.event, ICAL_DTSTART_PROPERTY);
  if (!startProperty) return;
  icaltimetype start =
      zoned(startProperty, icalproperty_get_dtstart(startProperty), item.vcalendar);
  auto startDate = dateOf(start);
  if (!startDate) return;
  const Length length = lengthOf(item.event, start, *startDate, item.vcalendar);

  std::set<Date> excluded = overridden;
  std::set<std::tuple<int, int, int>> excludedDays;  // EXDATE;VALUE=DATE on timed events
  for (auto* p : propertiesOf(item.event, ICAL_EXDATE_PROPERTY)) {
    icaltimetype t = zoned(p, icalproperty_get_exdate(p), item.vcalendar);
    if (t.is_date && !start.is_date) excludedDays.insert({t.year, t.month, t.day});
    if (auto d = dateOf(t)) excluded.insert(*d);
  }

  std::set<Date> seen;
  std::size_t kept = 0;
  auto consider = [&](icaltimetype wall, std::optional<Date> explicitEnd) {
    auto s = dateOf(wall);
    if (!s || excluded.contains(*s)) return;
    if (excludedDays.contains({wall.year, wall.month, wall.day})) return;
    auto e = explicitEnd ? explicitEnd : endOf(wall, *s, length);
    // Only what falls in the window is remembered, so that the steps of a
    // rule outside it cost no memory.
    if (!e || !overlaps(*s, *e, x.windowStart, x.windowEnd) || !seen.insert(*s).second) return;
    x.out.push_back(eventFrom(item, *s, *e, start.is_date, x.calendar));
    ++kept;
  };

  consider(start, std::nullopt);
  for (auto* p : propertiesOf(item.event, ICAL_RRULE_PROPERTY)) {
    if (kept >= maxOccurrencesPerEvent) break;
    icalrecurrencetype rule = icalproperty_get_rrule(p);
    if (start.is_date) coarsenForDates(rule);
    auto filter = takeNegativeMonthDays(rule);
    // DTSTART is always the first occurrence and counts towards COUNT, even
    // when it does not match the rule; libical leaves such a DTSTART out and
    // would yield COUNT instances besides it. COUNT is therefore applied here.
    const int limit = filter ? filter->count : rule.count;
    int counted = 1;
    // Occurrences that start before `before`, a wall-clock time, end before the window.
    Date resume{x.windowStart.secondsSince1970 - spanOf(length)};
    const bool startsBefore = resume > *startDate;
    const icaltimetype windowWall = startsBefore ? wallTimeBefore(resume, start) : start;
    const long long before = startsBefore ? civilSeconds(windowWall) : civilSeconds(start);
    // An open-ended rule skips ahead to the window, and so does a counted one
    // of fixed steps, whose steps before the window are counted without
    // following them (libical itself resumes only open-ended rules).
    const bool fixedSteps = !filter && hasFixedSteps(rule, start);
    std::optional<Resume> skip;
    if (startsBefore && (limit == 0 || fixedSteps)) {
      skip = resumePoint(rule, start, windowWall);
      rule.count = 0;
    }
    // A rule of fixed steps resumes as the same rule started at the step it
    // resumes at: libical's own resumption puts the steps of such a rule out
    // of place when it resumes late in a day.
    icalrecur_iterator* it = icalrecur_iterator_new(rule, skip && fixedSteps ? skip->at : start);
    if (!it) continue;
    if (skip && (fixedSteps || icalrecur_iterator_set_start(it, skip->at))) {
      // The step resumed at is DTSTART's own when no step lies before it.
      if (limit > 0 && skip->stepsBefore > 0) {
        if (skip->stepsBefore >= limit) {
          icalrecur_iterator_free(it);
          continue;
        }
        counted = static_cast<int>(skip->stepsBefore);
      }
    }
    // Otherwise a counted rule is followed from its start, and what lies
    // before the window is only counted. The steps are bounded: a rule that
    // has taken maxStepsPerRule of them is followed no further.
    long long steps = 0;
    for (icaltimetype t = icalrecur_iterator_next(it);
         !icaltime_is_null_time(t) && kept < maxOccurrencesPerEvent && ++steps <= maxStepsPerRule;
         t = icalrecur_iterator_next(it)) {
      if (icaltime_compare(t, start) == 0 || (filter && !filter->keeps(t))) continue;
      if (limit > 0 && ++counted > limit) break;
      if (civilSeconds(t) < before) continue;
      auto s = dateOf(t);
      if (s && *s > x.windowEnd) break;
      consider(t, std::nullopt);
    }
    icalrecur_iterator_free(it);
  }
  // RDATE: dates, date-times and periods, which libical's own expansion drops.
  for (auto* p : propertiesOf(item.event, ICAL_RDATE_PROPERTY)) {
    if (kept >= maxOccurrencesPerEvent) break;
    icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    if (!icaltime_is_null_time(value.time)) {
      consider(zoned(p, value.time, item.vcalendar), std::nullopt);
      continue;
    }
    icaltimetype periodStart = zoned(p, value.period.start, item.vcalendar);
    auto s = dateOf(periodStart);
    if (!s) continue;
    std::optional<Date> e;
    if (!icaltime_is_null_time(value.period.end)) {
      e = dateOf(zoned(p, value.period.end, item.vcalendar));
    } else {
      e = Date{s->secondsSince1970 + icaldurationtype_as_int(value.period.duration)};
    }
    consider(periodStart, e);
  }
}

std::optional<Date> recurrenceIdOf(const Item& item) {
  auto* p = icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY);
  if (!p) return std::nullopt;
  return dateOf(zoned(p, icalproperty_get_recurrenceid(p), item.vcalendar));
}

void readCollection(const Collection& collection, Date windowStart, Date windowEnd,
                    std::vector<Event>& out) {
  std::vector<ComponentPtr> roots;
  std::vector<Item> items;
  std::optional<std::string> calendarName;
  for (const auto& file : collection.files) {
    auto text = readFile(file);
    if (!text) continue;
    ComponentPtr root(icalparser_parse_string(text->c_str()));
    if (!root) continue;
    std::vector<icalcomponent*> vcalendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
      vcalendars.push_back(root.get());
    } else {
      for (auto* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
           c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
        vcalendars.push_back(c);
      }
    }
    std::vector<icalcomponent*> events;
    for (auto* vcalendar : vcalendars) {
      dropUnusableZones(vcalendar);
      if (!calendarName) {
        for (auto* p = icalcomponent_get_first_property(vcalendar, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(vcalendar, ICAL_X_PROPERTY)) {
          const char* name = icalproperty_get_x_name(p);
          const char* value = icalproperty_get_x(p);
          if (name && value && *value && std::string_view(name) == "X-WR-CALNAME") {
            calendarName = platform::text::validText(value);
            break;
          }
        }
      }
      for (auto* e = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT); e;
           e = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT)) {
        events.push_back(e);
        items.push_back({e, vcalendar, ""});
      }
    }
    std::string stem = file.stem().string();
    for (std::size_t i = items.size() - events.size(), n = 0; i < items.size(); ++i, ++n) {
      items[i].itemIdentifier = events.size() == 1 ? stem : stem + "#" + std::to_string(n + 1);
    }
    roots.push_back(std::move(root));
  }

  Calendar calendar{collection.displayName ? *collection.displayName
                                           : calendarName.value_or(collection.name)};
  // libical leaves RECURRENCE-ID overrides to the caller: group by UID, take
  // the named occurrences out of the master, and add the overrides themselves.
  std::map<std::string, std::vector<const Item*>> overridesByUid;
  for (const auto& item : items) {
    const char* uid = icalcomponent_get_uid(item.event);
    if (uid && *uid && icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY)) {
      overridesByUid[uid].push_back(&item);
    }
  }
  std::set<std::string> mastered;
  Expansion x{calendar, windowStart, windowEnd, out};
  for (const auto& item : items) {
    if (icalcomponent_get_first_property(item.event, ICAL_RECURRENCEID_PROPERTY)) continue;
    const char* uid = icalcomponent_get_uid(item.event);
    std::set<Date> overridden;
    if (uid && *uid) {
      // A second master with the same UID is a duplicate copy of the first.
      if (!mastered.insert(uid).second) continue;
      for (const Item* o : overridesByUid[uid]) {
        if (auto id = recurrenceIdOf(*o)) overridden.insert(*id);
      }
    }
    expand(item, overridden, x);
  }
  for (const auto& [uid, overrides] : overridesByUid) {
    for (const Item* o : overrides) expand(*o, {}, x);
  }
}

}  // namespace

std::vector<Event> EventStore::eventsMatching(Date start, Date end) const {
  std::vector<Event> events;
  for (const auto& collection : collections()) readCollection(collection, start, end, events);
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.startDate < b.startDate; });
  return events;
}

}  // namespace platform::calendar
