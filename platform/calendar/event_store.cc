/*
 * Expands the calendars of every store into the occurrences of one time window. The calendars are
 * read one after another into a single MatchingEvents, where an occurrence is two dates and an
 * index into the shared events. Whole Event values are built from it only on request, by copying.
 */
#include "platform/calendar/event_store.h"

#include <algorithm>

#include "platform/calendar/uid_grouping.h"
#include "platform/calendar/zone.h"
#include "platform/stores/stores.h"

namespace platform::calendar {

std::expected<EventStore, std::string> EventStore::open() {
  auto calendars = platform::stores::calendars();
  if (!calendars) return std::unexpected(calendars.error());
  return EventStore(std::move(*calendars));
}

Event MatchingEvents::operator[](std::size_t index) const {
  const Occurrence& occurrence = occurrences[index];
  // A copy, since the shared entry serves every occurrence of its event and carries no dates. The
  // index is not checked.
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
  Uids earlier, given;
  std::size_t store = 0;
  for (const auto& calendar : calendars_) {
    // UIDs join `earlier` only when the store number changes, so two calendars of one store may
    // both give an event: with stores 0, 0, 1, a UID in all three is given twice. This needs each
    // store's calendars to be adjacent.
    if (calendar.store != store) {
      earlier.merge(given);
      given.clear();
      store = calendar.store;
    }
    readCalendar(calendar, window, zones, lastYear, earlier, given, matching);
  }
  // Occurrences with equal starts stay in reading order; `events` is not reordered, so their
  // indexes stay valid.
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
