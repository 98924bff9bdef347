/*
 * Turns the times of a calendar component into moments and lengths, reading each wall-clock time
 * in the zone its TZID names. A property first becomes a Zoned, which dateOf converts to UTC
 * seconds and wallOf can match from the other direction. Lengths build on both: lengthOf takes the
 * start already converted, and counts days or seconds depending on how the times are written.
 */
#include "platform/calendar/component_times.h"

#include <algorithm>

namespace platform::calendar {
namespace {

std::string_view withoutBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::int64_t civilDayNumber(const icaltimetype& t) {
  return civilSeconds(t.year, t.month, t.day, 0, 0, 0) / static_cast<std::int64_t>(secondsPerDay);
}

}  // namespace

// Results are cached under the TZID as written, so " 1" and "1" get separate entries that resolve
// alike. The null placed first is replaced before returning.
const Zone* FileZones::zoneNamed(const char* tzid) {
  // "TZID=" with nothing but blanks names no zone: the time is floating.
  if (!tzid || withoutBlanks(tzid).empty()) return &userZone();
  auto [it, fresh] = resolved_.try_emplace(tzid, nullptr);
  if (!fresh) return it->second;
  // Outlook writes "TZID= 1" for the VTIMEZONE whose TZID is "1".
  const std::string_view name = withoutBlanks(tzid);
  const Zone* zone = nullptr;
  if (auto* definition = definitionOf(name)) zone = defined_.zoneFor(definition, lastYear_);
  if (!zone) zone = namedZone(name);
  return it->second = zone ? zone : &userZone();
}

icalcomponent* FileZones::definitionOf(std::string_view tzid) const {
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

Zoned zoned(icalproperty* property, icaltimetype time, FileZones& zones) {
  Zoned z{time, nullptr};
  // From here on only `Zoned::zone` decides the offset; a null one means the fields are already
  // UTC.
  z.wall.zone = nullptr;
  if (icaltime_is_null_time(time) || (icaltime_is_utc(time) && !time.is_date)) return z;
  z.zone = &userZone();
  if (time.is_date) return z;
  if (auto* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
    z.zone = zones.zoneNamed(icalparameter_get_tzid(tzid));
  }
  return z;
}

std::optional<Date> dateOf(const Zoned& t) {
  if (icaltime_is_null_time(t.wall) || !icaltime_is_valid_time(t.wall)) return std::nullopt;
  const std::int64_t wall = civilSeconds(t.wall);
  return Date{static_cast<double>(t.zone ? t.zone->utcFromWall(wall) : wall)};
}

std::int64_t wallOf(const Zoned& like, std::int64_t utc) {
  return like.zone ? utc + like.zone->offsetAt(utc) : utc;
}

Length lengthOf(const Item& item, const Zoned& start, Date startDate) {
  Length length;
  if (auto* end = icalcomponent_get_first_property(item.event, ICAL_DTEND_PROPERTY)) {
    Zoned endTime = zoned(end, icalproperty_get_dtend(end), *item.zones);
    // DTEND is exclusive: 1 March to 3 March gives 2 days. An end before the start gives 0.
    if (start.wall.is_date && endTime.wall.is_date) {
      length.inDays = true;
      length.days = static_cast<int>(
          std::max<std::int64_t>(0, civilDayNumber(endTime.wall) - civilDayNumber(start.wall)));
    } else if (auto endDate = dateOf(endTime)) {
      // Subtracting moments, not clock readings, lets start and end lie in different zones. An
      // unusable DTEND leaves the length zero, and DURATION is not consulted.
      length.seconds = std::max(0.0, endDate->secondsSince1970 - startDate.secondsSince1970);
    }
    return length;
  }
  if (auto* duration = icalcomponent_get_first_property(item.event, ICAL_DURATION_PROPERTY)) {
    icaldurationtype d = icalproperty_get_duration(duration);
    // Two weeks on a date give 14 days; a duration with hours, such as PT36H, is counted in
    // seconds.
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
  // The extra day leaves room for local days longer than 24 hours: 2 days give 259200 seconds, an
  // upper bound.
  return length.inDays ? (length.days + 1) * secondsPerDay : length.seconds;
}

bool overlaps(Date start, Date end, Date windowStart, Date windowEnd) {
  // For a window from 100 to 200, an instant at 100 is inside, but an event from 50 to 100 is not.
  if (end <= start) return start >= windowStart && start <= windowEnd;
  return start < windowEnd && end > windowStart;
}

}  // namespace platform::calendar
