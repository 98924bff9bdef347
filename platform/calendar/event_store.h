#pragma once
// The user's calendar store: the calendars of every store
// (platform/stores/stores.h), the desktops' first, then the iCalendar files
// of the vdir collections under VESSIK_CALENDARS_PATH. Every calendar, from
// whichever store, goes through the same parsing and expansion.
//
// Callers see plain values; which library reads the files stays inside. Use
// from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/calendar/date.h"
#include "platform/stores/store.h"

namespace platform::calendar {

struct Calendar {
  std::string title;
};

// One occurrence of an event.
struct Event {
  std::optional<std::string> eventIdentifier;  // the UID, shared by every occurrence
  std::string calendarItemIdentifier;          // the file's name, for an event without UID
  std::optional<std::string> title;
  std::optional<Date> startDate;
  std::optional<Date> endDate;
  bool isAllDay = false;  // starts and ends at the user's local midnight
  std::optional<Calendar> calendar;
  std::optional<std::string> location;
  std::optional<std::string> notes;
};

// No event yields more occurrences than this in one window, so that no rule
// (FREQ=SECONDLY without end, say) can exhaust memory.
constexpr std::size_t maxOccurrencesPerEvent = 100000;

// No recurrence rule is followed by libical for more than this many of its
// steps in one window: libical steps through every interval of a rule's
// frequency (every minute of a minutely rule), also those that the rule's
// BYxxx parts reject, at a few microseconds each, so that one event costs at
// most a fraction of a second. A counted rule must be counted from its start:
// one whose steps cannot be counted without following them (a rule with
// BYxxx parts, say) is left where this bound stops it, without the
// occurrences that lie beyond. Open-ended rules resume near the window, and
// rules whose every step is an occurrence are followed by arithmetic, without
// libical.
constexpr long long maxStepsPerRule = 50000;

// A rule finer than a day whose BYxxx parts only limit it (BYHOUR on an
// hourly rule, say) is stepped by the store itself, which costs a small
// fraction of a libical step; a counted one is followed from its start for at
// most this many steps.
constexpr long long maxArithmeticSteps = 2000000;

// The occurrences of one window, held compactly: what the occurrences of one
// event share (its texts, its calendar) is held once, so that a long window
// costs a few dozen bytes per occurrence.
struct MatchingEvents {
  struct Occurrence {
    Date start;
    Date end;
    std::uint32_t event;  // its entry in `events`
  };
  // What the occurrences of each event share; no start or end dates.
  std::vector<Event> events;
  // In order of their start.
  std::vector<Occurrence> occurrences;

  std::size_t size() const { return occurrences.size(); }
  // The occurrence at `index`, whole.
  Event operator[](std::size_t index) const;
};

class EventStore {
 public:
  // The calendars of every store, in the stores' order. Fails, with a
  // sentence for the user, when a store is there but cannot be read or stops
  // answering; an absent store has no calendar.
  static std::expected<EventStore, std::string> open();

  // These calendars, in this order; an event whose UID a calendar of an
  // earlier store gave is passed over in a later store's.
  explicit EventStore(std::vector<platform::stores::Calendar> calendars)
      : calendars_(std::move(calendars)) {}

  // The occurrences that overlap [start, end], in order of their start:
  // those that begin before `end` and finish after `start`, and those without
  // duration that lie within it. Recurrences are expanded (RRULE, RDATE,
  // EXDATE, EXRULE, and RECURRENCE-ID overrides, from any file of the
  // collection, replacing the occurrence they name, or with
  // RANGE=THISANDFUTURE that one and every later one). Of several copies of
  // one event, or of one override, in a collection, the one with the highest
  // SEQUENCE counts, then the latest DTSTAMP, then the first. An override is
  // one instance, whatever rule it carries; without its master, one that
  // carries a rule is a series of its own. TZID resolves through the file's
  // VTIMEZONE, else the zone of that name (see namedZone), else the user's;
  // blanks around it do not count, and one of blanks alone, or empty, is no
  // TZID. Lines may end in CR LF, LF or a CR alone. Floating times and dates are in the
  // user's zone. A wall-clock time that a daylight-saving change skips takes
  // the offset before the change, and one that occurs twice means the first
  // of the two. Titles, locations and notes are as written, blanks at either
  // end included. An event without DTEND or DURATION lasts one day when it
  // starts on a date and no time otherwise. Files and directories that cannot
  // be read or parsed are passed over; of a file cut off before its end, the
  // components that are complete count.
  MatchingEvents occurrencesMatching(Date start, Date end) const;

  // The same occurrences, each whole.
  std::vector<Event> eventsMatching(Date start, Date end) const;

 private:
  std::vector<platform::stores::Calendar> calendars_;
};

}  // namespace platform::calendar
