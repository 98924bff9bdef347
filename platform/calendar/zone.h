#pragma once
// Time zones for iCalendar times: the zones that files define in their
// VTIMEZONEs, the zones known by name (ICU's), and the user's own. Each turns
// a wall-clock time into a moment and back. A wall-clock time that a change
// of offset skips is read with the offset in force before the change, and
// one that occurs twice means the first of the two, as iCalendar has it.

#include <libical/ical.h>
#include <unicode/basictz.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::calendar {

// Seconds since 1970-01-01 00:00:00 of a proleptic Gregorian wall-clock time.
std::int64_t civilSeconds(int year, int month, int day, int hour, int minute, int second);
std::int64_t civilSeconds(const icaltimetype& wall);
// The wall-clock time `seconds` after 1970-01-01 00:00:00, without zone.
icaltimetype wallTimeAt(std::int64_t seconds, bool isDate);

// The properties of one kind, taken first: a component has one property
// cursor, which every getter (the UID, the summary) moves.
std::vector<icalproperty*> propertiesOf(icalcomponent* component, icalproperty_kind kind);

// The wall-clock time up to which libical may follow `rule` from `fromWall`
// within maxStepsPerRule of its steps. libical steps through every
// interval of the rule's frequency, also those that its BYxxx parts reject,
// and a step costs microseconds: the bound is on those steps.
std::int64_t stepHorizon(const icalrecurrencetype& rule, std::int64_t fromWall);

class Zone {
 public:
  // One change of offset: at `at` (seconds since 1970, UTC) the offset from
  // UTC goes from `before` to `after` (seconds).
  struct Change {
    std::int64_t at;
    int before;
    int after;
  };

  // A zone of listed changes, in any order; before the first change the
  // first one's `before` holds. Sorts them.
  explicit Zone(std::vector<Change> changes);
  // A zone that ICU computes.
  explicit Zone(std::unique_ptr<icu::BasicTimeZone> zone);
  ~Zone();
  Zone(Zone&&) noexcept;
  Zone& operator=(Zone&&) noexcept;

  // The moment (seconds since 1970, UTC) at which this zone's clocks show `wall`
  // (seconds since 1970 of the wall-clock time).
  std::int64_t utcFromWall(std::int64_t wall) const;
  // The offset from UTC in force at the moment `utc`.
  int offsetAt(std::int64_t utc) const;

 private:
  std::vector<Change> changes_;
  // From how far into the wall clock each change's `after` applies: past the
  // later of its two readings, so that skipped and repeated times take `before`.
  std::vector<std::int64_t> wallFrom_;
  std::unique_ptr<icu::BasicTimeZone> icu_;
};

// The user's zone: TZ, or the system's zone, read once per process.
const Zone& userZone();

// A zone known by name: ICU's IANA zones, also with a path before the name
// (the globally unique "/Europe/Berlin", the "/mozilla.org/20050126_1/Asia/Tokyo"
// that some programs write), and the Windows zones that Outlook and Exchange
// name by id ("W. Europe Standard Time") or by display name ("(UTC+01:00)
// Amsterdam, Berlin, ..."). Null for a name that names no zone. Zones are
// kept for the process.
const Zone* namedZone(std::string_view name);

// Zones defined by VTIMEZONE components, each built once per definition (its
// text), so that a collection whose every file carries the same VTIMEZONE
// pays for it once.
class DefinedZones {
 public:
  // The zone that `vtimezone` describes, with its changes listed up to the
  // end of `lastYear`; null when it cannot be used: no observance, or one
  // whose offset changes more often than daily, or more changes than any
  // real zone has.
  const Zone* zoneFor(icalcomponent* vtimezone, int lastYear);

 private:
  std::map<std::pair<std::string, int>, std::optional<Zone>> zones_;
};

}  // namespace platform::calendar
