#pragma once
// Permission words, the status document and permission requests.

#include <string>

#include "platform/consent/consent.h"

namespace personal_data {

// The system offers full calendar access and a write-only state (the newer
// of the two platform generations the mappings know).
inline constexpr bool calendarFullAccessSystem = true;

// The word for the platform's contacts status: "not_determined",
// "restricted", "denied", and "authorized" for authorized and every value the
// platform may add.
std::string contactsStatusWord(platform::consent::ContactsStatus status);

// The word for the platform's calendar status; write only is "write_only" on
// a full-access system and "not_determined" before, and an unknown value is
// "denied" or "not_determined" likewise.
std::string calendarStatusWord(platform::consent::CalendarStatus status, bool fullAccessSystem);

// The current words, read afresh from the platform.
std::string contactsStatus();
std::string calendarStatus();

// Emits {"calendar": calendarStatus(), "contacts": contactsStatus()},
// contacts read first.
void printStatus();

// Asks the platform for "contacts" or "calendar" access, waits for its
// answer, then prints the status. Any other kind fails with exit code 2.
void request(const std::string& kind);

}  // namespace personal_data
