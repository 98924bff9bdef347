#pragma once
// The "contacts" command: every contact of the store as one document.

#include <optional>
#include <string>

#include "platform/contacts/contact_store.h"
#include "platform/contacts/postal_address_formatter.h"
#include "platform/ending.h"
#include "platform/json.h"

namespace personal_data {

// "YYYY-MM-DD" for a year of 2 or more, "--MM-DD" without a year or with a
// year of 1 or less, and nothing without a month or a day.
std::optional<std::string> birthday(
    const std::optional<platform::contacts::DateComponents>& components);

// One contact record: id, name, given_name, family_name, organization,
// phones, emails, addresses (lines joined by ", ") and, when there is one,
// birthday.
platform::json::Value contactRecord(const platform::contacts::Contact& contact,
                                    const platform::contacts::PostalAddressFormatter& formatter);

// Without contacts permission, the not-authorized document and exit code 3.
// Otherwise {"contacts": [...]} in the store's order, or, when the store
// cannot be read, "contacts: " and the store's description for standard
// error with exit code 1 and nothing for standard output.
platform::Ending readContacts();

}  // namespace personal_data
