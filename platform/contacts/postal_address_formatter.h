#pragma once
// Formats postal addresses by the conventions of the address's country, or of
// the user's region (from the locale) when the address names no country.

#include <string>
#include <vector>

#include "platform/contacts/contact_store.h"

namespace platform::contacts {

class PostalAddressFormatter {
 public:
  // Reads the user's region once. Main thread only, like the store.
  PostalAddressFormatter();

  // The address on several lines separated by "\n", without empty lines: the
  // country's own order of street, city, region and postal code, then the
  // country's name when the address names one. A part that the country's
  // layout has no place for (a region in a German layout) gets a line of its
  // own before the country, and a PO box that carries its own label ("PO Box
  // 12") is not labelled again. An empty address gives "".
  std::string stringFromPostalAddress(const PostalAddress& address) const;

 private:
  std::string region_;
  std::vector<std::string> languages_;  // the user's, most preferred first
};

}  // namespace platform::contacts
