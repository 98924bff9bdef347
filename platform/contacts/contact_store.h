#pragma once
// The user's contacts store: the address books of every store
// (platform/stores/stores.h), the desktops' first, then the vCard files of
// the vdir collections named by VESSIK_CONTACTS_PATH. Every card, vCard 2.1,
// 3.0 or 4.0, from whichever store, goes through the same parsing.
//
// Callers see plain values; which library reads the cards stays inside.
// Use from the main thread only (the library behind it needs its application
// object there); the store may read files on helper threads of its own.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::contacts {

// A date whose parts may each be missing (a birthday without a year).
struct DateComponents {
  std::optional<int> year;
  std::optional<int> month;
  std::optional<int> day;
};

// One postal address as stored; PostalAddressFormatter turns it into text.
struct PostalAddress {
  std::string postOfficeBox;
  std::string extendedAddress;
  std::string street;
  std::string city;
  std::string state;
  std::string postalCode;
  std::string country;  // as written in the card: a name or an ISO code, possibly empty
};

struct Contact {
  // The card's UID; for a card without one, its file name without ".vcf"
  // (followed by "#" and its position when the file holds several cards).
  std::string identifier;
  // What the full-name formatter presents: FN, else a name composed from N,
  // else the organization (a company's card), else "".
  std::string fullName;
  std::string givenName;
  std::string familyName;
  std::string organizationName;
  std::vector<std::string> phoneNumbers;  // as stored, without a "tel:" prefix
  std::vector<std::string> emailAddresses;
  std::vector<PostalAddress> postalAddresses;
  // Absent when the card has no Gregorian BDAY. A date-time gives its date.
  std::optional<DateComponents> birthday;
};

struct FetchRequest {
  // Cards that share a UID across collections arrive as one contact: the card
  // of the first store in the stores' order, and of its first collection.
  bool unifyResults = true;
};

class ContactStore {
 public:
  ContactStore();

  // Calls `block` once per contact, synchronously on the calling thread: the
  // stores in their order, each store's address books and cards in its own
  // order (the files in path order, cards in file order). A file that holds
  // no vCard is passed over. Fails, with a sentence for the user, when a
  // store is there but cannot be read or stops answering, or when a
  // collection or one of its files cannot be read (see files.h); `block` may
  // have been called for earlier contacts by then. An absent store is empty.
  std::expected<void, std::string> enumerateContacts(
      const FetchRequest& request, const std::function<void(const Contact&)>& block);
};

// The full-name formatter: the contact's name for display, or none.
std::optional<std::string> fullNameFromContact(const Contact& contact);

}  // namespace platform::contacts
