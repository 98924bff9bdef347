#pragma once
// The "events" command: the events of a window of days around now.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/calendar/event_store.h"
#include "platform/ending.h"
#include "platform/json.h"

namespace personal_data {

// Longest event notes written, in characters (grapheme clusters).
inline constexpr std::size_t maxNotesCharacters = 2000;

// The identifier, "@", and the start's whole seconds since 1970, the fraction
// dropped toward zero.
std::string eventId(const std::string& identifier, platform::calendar::Date start);

// One event record, or none for an event without a start. Its texts move
// into the record, so that a long window holds each of them once.
std::optional<platform::json::Value> eventRecord(platform::calendar::Event event);

// Without full calendar permission, the not-authorized document and exit
// code 3. Otherwise {"events": [...]} for the window from `pastDays` days
// before now to `futureDays` days after, in calendar days of the user's zone.
platform::Ending readEvents(std::int64_t pastDays, std::int64_t futureDays);

}  // namespace personal_data
