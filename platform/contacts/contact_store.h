#pragma once
// The user's contacts store: first the enabled address books of the desktop's
// own store (Evolution Data Server, see desktop_address_books.h), then the
// vCard files of the vdir collections named by VESSIK_CONTACTS_PATH
// (colon-separated directories or .vcf files; default ~/.contacts), each file
// holding one or more vCards of version 2.1, 3.0 or 4.0. Every card, from
// either, goes through the same parsing.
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
  // of the desktop's store, else of the first collection in path order.
  bool unifyResults = true;
};

class ContactStore {
 public:
  ContactStore();

  // Calls `block` once per contact, synchronously on the calling thread: the
  // desktop's address books in the registry's order, each in the store's
  // order, then the files in path order (files in name order within a
  // collection, cards in file order). A file that holds no vCard is passed
  // over. Fails, with a sentence for the user, when the desktop's store is
  // there but cannot be read or stops answering (before any contact), or
  // when a collection or one of its files cannot be read; `block` may have
  // been called for earlier contacts by then. A missing default collection is
  // an empty store, a missing collection named in VESSIK_CONTACTS_PATH a
  // failure; no session bus, or no store on it, is an empty desktop store.
  std::expected<void, std::string> enumerateContacts(
      const FetchRequest& request, const std::function<void(const Contact&)>& block);
};

// The full-name formatter: the contact's name for display, or none.
std::optional<std::string> fullNameFromContact(const Contact& contact);

}  // namespace platform::contacts
