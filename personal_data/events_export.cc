#include "personal_data/events_export.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "personal_data/output.h"
#include "personal_data/permissions.h"
#include "platform/text.h"

namespace personal_data {

using platform::json::Value;

std::string eventId(const std::string& identifier, platform::calendar::Date start) {
  return identifier + "@" + std::to_string(static_cast<long long>(start.secondsSince1970));
}

namespace {

// What every occurrence of one event writes alike, made once per event: a
// long window repeats an event many times, and its notes are cut to their
// characters only once.
struct SharedRecord {
  std::string identifier;  // what each occurrence's id starts with
  Value fields;
};

SharedRecord sharedRecord(platform::calendar::Event event) {
  SharedRecord shared{
      .identifier = std::move(event.eventIdentifier).value_or(event.calendarItemIdentifier),
      .fields = Value::object()};
  Value& record = shared.fields;
  record["title"] = std::move(event.title).value_or("");
  record["all_day"] = event.isAllDay;
  record["calendar"] = event.calendar ? std::move(event.calendar->title) : "";
  if (event.location && !event.location->empty()) record["location"] = std::move(*event.location);
  if (event.notes && !event.notes->empty()) {
    // A character takes at least one byte: shorter notes need no counting.
    record["notes"] = event.notes->size() <= maxNotesCharacters
                          ? std::move(*event.notes)
                          : platform::text::prefixCharacters(*event.notes, maxNotesCharacters);
  }
  return shared;
}

Value occurrenceRecord(const SharedRecord& shared, platform::calendar::Date start,
                       std::optional<platform::calendar::Date> end) {
  Value record = shared.fields;
  record["id"] = eventId(shared.identifier, start);
  record["start"] = platform::calendar::iso8601String(start);
  if (end) record["end"] = platform::calendar::iso8601String(*end);
  return record;
}

}  // namespace

std::optional<Value> eventRecord(platform::calendar::Event event) {
  if (!event.startDate) return std::nullopt;
  const auto start = *event.startDate;
  const auto end = event.endDate;
  return occurrenceRecord(sharedRecord(std::move(event)), start, end);
}

platform::Ending readEvents(std::int64_t pastDays, std::int64_t futureDays) {
  if (calendarStatus() != Permission::authorized) return notAuthorizedEnding();
  auto store = platform::calendar::EventStore::open();
  if (!store) return platform::failure("events: " + store.error(), 1);
  const auto now = platform::calendar::now();
  auto start = platform::calendar::dateByAddingDays(now, static_cast<int>(-pastDays)).value_or(now);
  auto end = platform::calendar::dateByAddingDays(now, static_cast<int>(futureDays)).value_or(now);
  // A long window holds hundreds of thousands of occurrences: each record is
  // made and written in turn, never the whole document at once.
  auto matching = store->occurrencesMatching(start, end);
  struct Records {
    std::vector<SharedRecord> events;
    std::vector<platform::calendar::MatchingEvents::Occurrence> occurrences;
  };
  auto records = std::make_shared<Records>();
  records->events.reserve(matching.events.size());
  for (auto& event : matching.events) records->events.push_back(sharedRecord(std::move(event)));
  records->occurrences = std::move(matching.occurrences);
  return listEnding("events", records->occurrences.size(), [records](std::size_t i) {
    const auto& occurrence = records->occurrences[i];
    return std::optional(
        occurrenceRecord(records->events[occurrence.event], occurrence.start, occurrence.end));
  });
}

}  // namespace personal_data
