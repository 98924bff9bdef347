#pragma once
// Recurrence expansion: the occurrences of one event that overlap a window,
// from its DTSTART, RRULEs, RDATEs, EXDATEs and EXRULEs, within the bounds of
// event_store.h. For the calendar store's own parts, and the rule test.

#include <cstdint>
#include <optional>

#include "platform/calendar/component_times.h"
#include "platform/calendar/event_store.h"

namespace platform::calendar {

enum class Instances {
  all,            // DTSTART and what its rules and dates add
  first,          // DTSTART alone: an override is one instance, whatever rule it carries
  firstForLater,  // the same, for an override whose texts later occurrences take too
};

// The instance at DTSTART of what expand() expanded, and the entry of what
// its occurrences share, whether or not it lies in the window.
struct Expanded {
  std::optional<std::uint32_t> event;  // made for Instances::firstForLater only
  Date start;
  Date end;
};

// Appends the occurrences of one event that overlap the window to `out`;
// what they share enters `out.events` with the first of them.
std::optional<Expanded> expand(const Item& item, const Window& window, MatchingEvents& out,
                               Instances instances);

}  // namespace platform::calendar
