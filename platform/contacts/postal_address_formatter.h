#pragma once
// Formats postal addresses by the conventions of the address's country, or of
// the user's region (from the locale) when the address names no country.

#include <string>

#include "platform/contacts/contact_store.h"

namespace platform::contacts {

class PostalAddressFormatter {
 public:
  // Reads the user's region once.
  PostalAddressFormatter();

  // The address on several lines separated by "\n", without empty lines: the
  // country's own order of street, city, region and postal code, then the
  // country's name when the address names one. An empty address gives "".
  std::string stringFromPostalAddress(const PostalAddress& address) const;

 private:
  std::string region_;
};

}  // namespace platform::contacts
