#pragma once
// KDE's store of address books and calendars: Akonadi, which KAddressBook,
// KOrganizer, Kontact and the Plasma calendar share, with the user's local
// books and calendars, the birthdays calendar and the cached collections of
// DAV and Google accounts.
//
// Every enabled collection that holds contacts (or events), of every
// resource, in a fixed order (by display name, then by the store's id), with
// each item's full payload as its serializer stores it: a card's vCard text,
// an event's iCalendar text. The payload is fetched through the store's
// client library, which asks the item's resource for it when the store does
// not hold it. A collection that the user unsubscribed is left out.
//
// No session bus, or no Akonadi server on it: no collections, without
// failure, and nothing is started. A server that fails a read, or does not
// answer within 4 s at one of its steps (stopped, killed, a resource that
// cannot deliver), gives a sentence for the user.
//
// Safe from any thread. The store's objects live on a thread of their own
// with a Qt event loop, which makes the process's Qt application object when
// the program has made none.

#include "platform/stores/store.h"

namespace platform::stores::akonadi {

AddressBooks addressBooks();
Calendars calendars();

}  // namespace platform::stores::akonadi
