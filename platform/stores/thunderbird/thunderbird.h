#pragma once
// Thunderbird's address books and calendars, read from its profile
// (~/.thunderbird) as Thunderbird keeps them, while it may be running.
//
// Address books: the local and CardDAV books that prefs.js lists
// (ldap_2.servers.*), in Thunderbird's order (the personal book first, then
// by name), each titled as Thunderbird shows it, each card as the vCard text
// that Thunderbird stores. The collected-addresses book, which Thunderbird
// fills by itself from the mail the user sends, is left out unless the user
// gave it a name of their own.
//
// Calendars: every enabled calendar of prefs.js (calendar.registry.*), in
// the order of Thunderbird's calendar list, titled with its name: local ones
// from calendar-data/local.sqlite, network ones from their offline copy in
// calendar-data/cache.sqlite (a network calendar without one, from its .ics
// file when that is a local file). Each event is rebuilt from the storage
// tables into one VCALENDAR per UID, its master with its rules, exceptions
// and overrides, and the VTIMEZONEs of zones that Thunderbird keeps whole.
//
// No profile: nothing, without failure. A database or preference file that
// is there but cannot be read: "cannot read address book \"Work\": <reason>"
// or "cannot read calendar \"Home\": <reason>". Safe from any thread; the
// reads are synchronous and never wait more than a second on a lock.

#include <filesystem>

#include "platform/stores/store.h"

namespace platform::stores::thunderbird {

AddressBooks addressBooks();
Calendars calendars();

// The same, from the given profile folder (for tests).
AddressBooks addressBooksIn(const std::filesystem::path& profile);
Calendars calendarsIn(const std::filesystem::path& profile);

}  // namespace platform::stores::thunderbird
