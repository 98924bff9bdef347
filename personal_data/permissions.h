#pragma once
// Permission states and their words, the status document and permission
// requests.

#include <string>
#include <string_view>

#include "platform/consent/consent.h"
#include "platform/ending.h"

namespace personal_data {

// What the tool makes of a platform status; "write_only" is the calendar's
// alone.
enum class Permission { notDetermined, restricted, denied, authorized, writeOnly };

// The word written for a permission: "not_determined", "restricted",
// "denied", "authorized" or "write_only".
std::string_view permissionWord(Permission permission);

// The platform's contacts status: authorized for authorized and every value
// the platform may add.
Permission contactsPermission(platform::consent::ContactsStatus status);

// The platform's calendar status, on a system with full and write-only
// calendar access: authorized for full access, and denied for every value
// the platform may add.
Permission calendarPermission(platform::consent::CalendarStatus status);

// The current permissions, read afresh from the platform.
Permission contactsStatus();
Permission calendarStatus();

// The document {"calendar": calendarStatus(), "contacts": contactsStatus()}
// in words, contacts read first.
platform::Ending printStatus();

// Asks the platform for "contacts" or "calendar" access, waits for its
// answer, then gives the status document. Any other kind fails with exit
// code 2.
platform::Ending request(const std::string& kind);

}  // namespace personal_data
