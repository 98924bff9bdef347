#pragma once
// Formats postal addresses by the conventions of the address's country, or of
// the user's region (from the locale) when the address names no country.

#include <map>
#include <string>

#include "platform/contacts/contact_store.h"

namespace platform::contacts {

class PostalAddressFormatter {
 public:
  // Reads the user's region once. Main thread only, like the store.
  PostalAddressFormatter();

  // The address on several lines separated by "\n", without empty lines: the
  // country's own order of street, city, region and postal code, then the
  // country's name when the address names one. An empty address gives "".
  std::string stringFromPostalAddress(const PostalAddress& address) const;

 private:
  // The ISO code of a country as written in a card, or "" when it is none.
  const std::string& countryCode(const std::string& country) const;

  std::string region_;
  mutable std::map<std::string, std::string> countryCodes_;
};

}  // namespace platform::contacts
