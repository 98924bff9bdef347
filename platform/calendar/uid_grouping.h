#pragma once
// Grouping by UID: the events of one calendar's texts, each master with its
// overrides, whichever text holds them, the latest copy of each. For the
// calendar store's own parts.

#include <set>
#include <string>

#include "platform/calendar/component_times.h"
#include "platform/calendar/event_store.h"
#include "platform/stores/store.h"

namespace platform::calendar {

using Uids = std::set<std::string, std::less<>>;

// Appends the occurrences of `calendar`'s events that overlap the window to
// `out`, each master's with its overrides applied, titled as the calendar.
// Events whose UID is in `earlier` (given by an earlier store) are passed
// over; the UIDs of those read are added to `given`.
void readCalendar(const platform::stores::Calendar& calendar, const Window& window,
                  DefinedZones& zones, int lastYear, const Uids& earlier, Uids& given,
                  MatchingEvents& out);

}  // namespace platform::calendar
