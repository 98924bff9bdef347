#pragma once
// The times of one calendar component, for the calendar store's own parts:
// a property's time with the zone that its TZID names, the moment it stands
// for, and an event's length. Not for callers of the store.

#include <libical/ical.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/calendar/date.h"
#include "platform/calendar/zone.h"

namespace platform::calendar {

inline constexpr double secondsPerDay = 86400;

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

// The zones that the TZIDs of one VCALENDAR name: its own VTIMEZONE of that
// name, else the zone known by that name, else (an unknown name) the user's.
// A VTIMEZONE that cannot be used counts as absent.
class FileZones {
 public:
  // `containers`: the VCALENDAR, or what holds the VTIMEZONEs of an event
  // that stands outside any.
  FileZones(std::vector<icalcomponent*> containers, DefinedZones& defined, int lastYear)
      : containers_(std::move(containers)), defined_(defined), lastYear_(lastYear) {}

  const Zone* zoneNamed(const char* tzid);

 private:
  icalcomponent* definitionOf(std::string_view tzid) const;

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
Zoned zoned(icalproperty* property, icaltimetype time, FileZones& zones);

// libical's own conversions treat floating times and dates as UTC, go wrong
// before 1970 and pick the later of two readings of a repeated time, so the
// moment is computed from the fields here.
std::optional<Date> dateOf(const Zoned& t);

// The wall-clock reading of the moment `utc` in `like`'s zone.
std::int64_t wallOf(const Zoned& like, std::int64_t utc);

// An event's length: whole days for an all-day event (so that each occurrence
// ends at a local midnight whatever the daylight-saving changes), else seconds.
struct Length {
  bool inDays = false;
  int days = 0;
  double seconds = 0;
};

// DTEND, else DURATION, else a day for a date and no time for a date-time.
Length lengthOf(const Item& item, const Zoned& start, Date startDate);

double spanOf(const Length& length);

// Whether an occurrence overlaps a window; one without duration, whether it
// lies within it.
bool overlaps(Date start, Date end, Date windowStart, Date windowEnd);

// The moments between which occurrences are kept.
struct Window {
  Date start;
  Date end;
};

}  // namespace platform::calendar
