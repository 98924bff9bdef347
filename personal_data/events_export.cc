#include "personal_data/events_export.h"

#include <algorithm>
#include <memory>

#include "personal_data/output.h"
#include "personal_data/permissions.h"
#include "platform/text.h"

namespace personal_data {

using platform::json::Value;

std::string eventId(const std::string& identifier, platform::calendar::Date start) {
  return identifier + "@" + std::to_string(static_cast<long long>(start.secondsSince1970));
}

std::optional<Value> eventRecord(platform::calendar::Event event) {
  if (!event.startDate) return std::nullopt;
  Value record = Value::object();
  record["id"] =
      eventId(event.eventIdentifier.value_or(event.calendarItemIdentifier), *event.startDate);
  record["title"] = std::move(event.title).value_or("");
  record["start"] = platform::calendar::iso8601String(*event.startDate);
  record["all_day"] = event.isAllDay;
  record["calendar"] = event.calendar ? std::move(event.calendar->title) : "";
  if (event.endDate) record["end"] = platform::calendar::iso8601String(*event.endDate);
  if (event.location && !event.location->empty()) record["location"] = std::move(*event.location);
  if (event.notes && !event.notes->empty()) {
    // A character takes at least one byte: shorter notes need no counting.
    record["notes"] = event.notes->size() <= maxNotesCharacters
                          ? std::move(*event.notes)
                          : platform::text::prefixCharacters(*event.notes, maxNotesCharacters);
  }
  return record;
}

platform::Ending readEvents(std::int64_t pastDays, std::int64_t futureDays) {
  if (calendarStatus() != Permission::authorized) return notAuthorizedEnding();
  platform::calendar::EventStore store;
  if (auto opened = store.openDesktopCalendars(); !opened) {
    return platform::failure("events: " + opened.error(), 1);
  }
  const auto now = platform::calendar::now();
  auto start = platform::calendar::dateByAddingDays(now, static_cast<int>(-pastDays)).value_or(now);
  auto end = platform::calendar::dateByAddingDays(now, static_cast<int>(futureDays)).value_or(now);
  // A long window holds hundreds of thousands of occurrences: each record is
  // made and written in turn, never the whole document at once.
  auto events = std::make_shared<const platform::calendar::MatchingEvents>(
      store.occurrencesMatching(start, end));
  return listEnding("events", events->size(),
                    [events](std::size_t i) { return eventRecord((*events)[i]); });
}

}  // namespace personal_data
