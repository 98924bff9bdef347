#include "platform/contacts/postal_address_formatter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::contacts {
namespace {

std::string formatted(const PostalAddress& address, const char* lang) {
  setenv("LANG", lang, 1);
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  return PostalAddressFormatter().stringFromPostalAddress(address);
}

TEST(PostalAddressFormatter, FollowsTheCountryOfTheAddressOrOfTheUser) {
  PostalAddress springfield{.street = "123 Main St",
                            .city = "Springfield",
                            .state = "IL",
                            .postalCode = "62701",
                            .country = "USA"};
  PostalAddress paris{.street = "1 Rue de Rivoli", .city = "Paris", .postalCode = "75001"};
  struct Case {
    const char* name;
    PostalAddress address;
    const char* lang;
    std::string expected;
  } cases[] = {
      // City line in the country's order, then the country; no upper-casing.
      {"with country", springfield, "en_US.UTF-8",
       "123 Main St\nSpringfield, IL 62701\nUnited States"},
      // No country: the user's region decides the order, and no country is shown.
      {"French user", paris, "fr_FR.UTF-8", "1 Rue de Rivoli\n75001 Paris"},
      {"American user", paris, "en_US.UTF-8", "1 Rue de Rivoli\nParis 75001"},
      {"unknown country kept",
       {.street = "1 Way", .city = "Town", .country = "Atlantis"},
       "en_US.UTF-8",
       "1 Way\nTown\nAtlantis"},
      {"country as a code",
       {.street = "Unter den Linden 1", .city = "Berlin", .postalCode = "10117", .country = "DE"},
       "en_US.UTF-8",
       "Unter den Linden 1\n10117 Berlin\nGermany"},
      {"empty", {}, "en_US.UTF-8", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatted(c.address, c.lang), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace platform::contacts
