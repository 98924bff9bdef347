#include "personal_data/events_export.h"

#include <algorithm>
#include <charconv>

#include "personal_data/arguments.h"
#include "personal_data/output.h"
#include "personal_data/permissions.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace personal_data {

using platform::json::Value;

namespace {

constexpr std::int64_t maxDays = 1500;

std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a minus sign but not a plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t option(const std::string& name, std::int64_t fallback) {
  auto it = std::find(arguments.begin(), arguments.end(), name);
  if (it == arguments.end() || std::next(it) == arguments.end()) return fallback;
  const std::string& value = *std::next(it);
  if (value.empty()) return fallback;
  auto number = parseInteger(value);
  if (!number || *number < 0 || *number > maxDays) return fallback;
  return *number;
}

std::string eventId(const std::string& identifier, platform::calendar::Date start) {
  return identifier + "@" + std::to_string(static_cast<long long>(start.secondsSince1970));
}

std::optional<Value> eventRecord(const platform::calendar::Event& event) {
  if (!event.startDate) return std::nullopt;
  Value record = Value::object();
  record["id"] =
      eventId(event.eventIdentifier.value_or(event.calendarItemIdentifier), *event.startDate);
  record["title"] = event.title.value_or("");
  record["start"] = platform::calendar::iso8601String(*event.startDate);
  record["all_day"] = event.isAllDay;
  record["calendar"] = event.calendar ? event.calendar->title : "";
  if (event.endDate) record["end"] = platform::calendar::iso8601String(*event.endDate);
  if (event.location && !event.location->empty()) record["location"] = *event.location;
  if (event.notes && !event.notes->empty()) {
    record["notes"] = platform::text::prefixCharacters(*event.notes, maxNotesCharacters);
  }
  return record;
}

void readEvents(std::int64_t pastDays, std::int64_t futureDays) {
  if (calendarStatus() != "authorized") {
    emit(Value{{"error", "not_authorized"}});
    platform::streams::exitProcess(3);
  }
  platform::calendar::EventStore store;
  const auto now = platform::calendar::now();
  auto start = platform::calendar::dateByAddingDays(now, static_cast<int>(-pastDays)).value_or(now);
  auto end = platform::calendar::dateByAddingDays(now, static_cast<int>(futureDays)).value_or(now);
  Value records = Value::array();
  for (const auto& event : store.eventsMatching(start, end)) {
    if (auto record = eventRecord(event)) records.push_back(std::move(*record));
  }
  emit(Value{{"events", std::move(records)}});
}

}  // namespace personal_data
