#pragma once
// Permission words, the status document and permission requests.

#include <string>

#include "platform/consent/consent.h"
#include "platform/ending.h"

namespace personal_data {

// The word for the platform's contacts status: "not_determined",
// "restricted", "denied", and "authorized" for authorized and every value the
// platform may add.
std::string contactsStatusWord(platform::consent::ContactsStatus status);

// The word for the platform's calendar status, on a system with full and
// write-only calendar access: "not_determined", "restricted", "denied",
// "authorized" for full access, "write_only", and "denied" for every value
// the platform may add.
std::string calendarStatusWord(platform::consent::CalendarStatus status);

// The current words, read afresh from the platform.
std::string contactsStatus();
std::string calendarStatus();

// The document {"calendar": calendarStatus(), "contacts": contactsStatus()},
// contacts read first.
platform::Ending printStatus();

// Asks the platform for "contacts" or "calendar" access, waits for its
// answer, then gives the status document. Any other kind fails with exit
// code 2.
platform::Ending request(const std::string& kind);

}  // namespace personal_data
