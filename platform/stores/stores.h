#pragma once
// Every store of address books and calendars, in one order: the desktops'
// stores first (Evolution Data Server, KDE's Akonadi, Thunderbird's profile),
// then the files. A card or an event whose UID an earlier store gave is the
// earlier store's: consumers keep the first of each UID.
//
// A desktop store is a module of its own, loaded at run time where its
// package is installed (see module.h): a computer without it has that store
// empty, without failure or message, and its libraries need not be there.
// The first store that is there but cannot be read fails the whole read, with
// its sentence; the stores after it are not read. So does an address book
// that fails part of the way (its `failure`), after the cards before it.
//
// Use from one thread at a time.

#include "platform/stores/store.h"

namespace platform::stores {

AddressBooks addressBooks();
Calendars calendars();

}  // namespace platform::stores
