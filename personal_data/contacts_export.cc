/*
 * Turns the contact store into one JSON document. readContacts checks the permission, then has the
 * store hand over its contacts one at a time; contactRecord makes each into an object, with
 * birthday and joinedLines shaping the fields that need it. The records gather in one array, which
 * becomes output only if the whole enumeration succeeds.
 */
#include "personal_data/contacts_export.h"

#include <cstdio>

#include "personal_data/output.h"
#include "personal_data/permissions.h"

namespace personal_data {

using platform::json::Value;

std::optional<std::string> birthday(
    const std::optional<platform::contacts::DateComponents>& components) {
  if (!components || !components->month || !components->day) return std::nullopt;
  char monthDay[32];
  std::snprintf(monthDay, sizeof monthDay, "%02d-%02d", *components->month, *components->day);
  // Year 1 is treated like a missing year: {1, 3, 7} gives "--03-07", while {987, 3, 7} is padded
  // to "0987-03-07".
  if (components->year && *components->year >= 2) {
    char year[32];
    std::snprintf(year, sizeof year, "%04d-", *components->year);
    return year + std::string(monthDay);
  }
  return "--" + std::string(monthDay);
}

namespace {

// Each newline becomes a separator, so "A\nB" gives "A, B" and an empty line between them would
// give "A, , B".
std::string joinedLines(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += ", ";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Value contactRecord(const platform::contacts::Contact& contact,
                    const platform::contacts::PostalAddressFormatter& formatter) {
  Value record = Value::object();
  record["id"] = contact.identifier;
  record["name"] = platform::contacts::fullNameFromContact(contact).value_or("");
  record["given_name"] = contact.givenName;
  record["family_name"] = contact.familyName;
  record["organization"] = contact.organizationName;
  // Set before the loop so that a contact without phones still has the key, with an empty array;
  // emails and addresses work the same way.
  record["phones"] = Value::array();
  for (const auto& phone : contact.phoneNumbers) record["phones"].push_back(phone);
  record["emails"] = Value::array();
  for (const auto& email : contact.emailAddresses) record["emails"].push_back(email);
  record["addresses"] = Value::array();
  for (const auto& address : contact.postalAddresses) {
    record["addresses"].push_back(joinedLines(formatter.stringFromPostalAddress(address)));
  }
  if (auto text = birthday(contact.birthday)) record["birthday"] = *text;
  return record;
}

platform::Ending readContacts() {
  // Comes first, so without permission the store is never opened.
  if (contactsStatus() != Permission::authorized) return notAuthorizedEnding();
  platform::contacts::ContactStore store;
  platform::contacts::FetchRequest request{.unifyResults = true};
  platform::contacts::PostalAddressFormatter formatter;
  Value records = Value::array();
  auto outcome = store.enumerateContacts(request, [&](const platform::contacts::Contact& contact) {
    records.push_back(contactRecord(contact, formatter));
  });
  // Records gathered before the failure are dropped, so a partial list is never passed off as the
  // whole.
  if (!outcome) return platform::failure("contacts: " + outcome.error(), 1);
  return documentEnding(Value{{"contacts", std::move(records)}});
}

}  // namespace personal_data
