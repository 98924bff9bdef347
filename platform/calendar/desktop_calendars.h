#pragma once
// The calendars of the desktop's own store (Evolution Data Server): every
// enabled calendar, in the registry's order (events only: task and memo lists
// are other kinds of source), its birthdays calendar included. Each event
// comes as iCalendar text with the zones it names, so that it goes through
// the same parsing and expansion as a calendar file.
//
// Safe from any thread; the store is read on a thread of its own.

#include <expected>
#include <string>
#include <vector>

namespace platform::calendar {

struct DesktopCalendar {
  std::string title;  // the source's display name
  // VCALENDARs, in UID order, each with the events of up to 200 UIDs (every
  // event with its overrides) and the VTIMEZONEs that they name and the store
  // defines.
  std::vector<std::string> items;
};

// No calendars, without failure, where there is no session bus or no store
// on it. Fails with a sentence for the user when the store is there but a
// calendar cannot be read, or does not answer within the store's limit.
//
// The store fills its birthdays calendar from the address books in the
// background once it is first opened; the read waits until it holds an event
// for every birthday and anniversary that those address books give, so that
// a first run and a later one agree.
std::expected<std::vector<DesktopCalendar>, std::string> desktopCalendars();

}  // namespace platform::calendar
