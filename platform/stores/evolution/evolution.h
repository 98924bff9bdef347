#pragma once
// The store of GNOME and the desktops that share it: Evolution Data Server,
// reached over the session bus. Every enabled address book and calendar of
// its source registry, in the registry's order, each titled with its
// source's display name; calendars hold events only (task and memo lists are
// other kinds of source), the birthdays calendar included. Contacts come as
// the vCard text that the store holds; each calendar's events as iCalendar
// texts, in UID order, each with the events of up to 200 UIDs (every event
// with its overrides) and the VTIMEZONEs that they name and the store
// defines.
//
// No collections, without failure, where there is no session bus or no store
// on it. A failure, with a sentence for the user, when the store is there but
// a collection cannot be read, or does not answer within the store's limit.
// The store fills its birthdays calendar from the address books in the
// background once it is first opened; the read waits until it holds an event
// for every birthday and anniversary that those address books give, so that
// a first run and a later one agree.
//
// Safe from any thread; the store is read on a thread of its own.

#include "platform/stores/store.h"

namespace platform::stores::evolution {

AddressBooks addressBooks();
Calendars calendars();

}  // namespace platform::stores::evolution
