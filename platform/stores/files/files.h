#pragma once
// The store of plain files, vdir collections as vdirsyncer and other
// programs keep them.
//
// Address books: the directories and .vcf files that VESSIK_CONTACTS_PATH
// names (colon-separated; default ~/.contacts), a directory searched with its
// sub-folders, each file one card of the address book (a file may hold
// several vCards), in path order. A missing default folder is no address
// book; a missing folder that the setting names, or a folder or file that
// cannot be read, is a failure, after the address books before it.
//
// Calendars: every directory below the entries of VESSIK_CALENDARS_PATH
// (default ~/.calendars) that holds .ics files, its files in name order,
// titled by its `displayname` file, else the X-WR-CALNAME of its files, else
// its name; an entry that is a file is a calendar of its own. What cannot be
// read is passed over, since the events document has no way to report it.

#include "platform/stores/store.h"

namespace platform::stores::files {

AddressBooks addressBooks();
Calendars calendars();

}  // namespace platform::stores::files
