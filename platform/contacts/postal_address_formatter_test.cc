/*
 * Checks the exact text that the formatter gives for one address under one locale. Each table row
 * goes through a helper that sets the locale variables, builds a new formatter and returns its
 * string for comparison. The locale matters twice: its region picks the layout when no country is
 * recognised, and its language adds country names that can match. Recognised countries are
 * expected under their English names in every row, French and German locales included.
 */
#include "platform/contacts/postal_address_formatter.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_environment.h"

namespace platform::contacts {
namespace {

std::string formatted(const PostalAddress& address, const char* lang) {
  // LC_ALL, LC_MESSAGES and LANGUAGE can outrank LANG, so they are listed without a value to keep
  // the result dependent on `lang` alone.
  testing_support::ScopedEnvironment env({{"LANG", lang},
                                          {"LANGUAGE", std::nullopt},
                                          {"LC_ALL", std::nullopt},
                                          {"LC_MESSAGES", std::nullopt}});
  // The constructor reads region and languages once, so the formatter has to be built while `env`
  // is in place; one shared between rows would keep the first row's locale.
  return PostalAddressFormatter().stringFromPostalAddress(address);
}

TEST(PostalAddressFormatter, FollowsTheCountryOfTheAddressOrOfTheUser) {
  // "USA" resolves to the code US, and the last line is printed from that code, hence "United
  // States" and not the text given here.
  PostalAddress springfield{.street = "123 Main St",
                            .city = "Springfield",
                            .state = "IL",
                            .postalCode = "62701",
                            .country = "USA"};
  // With no country the region of `lang` picks the layout: FR puts 75001 before Paris, US puts it
  // after.
  PostalAddress paris{.street = "1 Rue de Rivoli", .city = "Paris", .postalCode = "75001"};
  struct Case {
    const char* name;
    // Members left out of a row stay empty, and designators must follow the order in which
    // PostalAddress declares its members.
    PostalAddress address;
    const char* lang;
    // Compared whole, so line order counts and no newline ends the text. For the box "PO Box 12"
    // the layout first yields "PO BOX PO Box 12", which is cut to the box as written; "12" has no
    // letters and keeps the layout's label.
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
      // A country is named by its code, its English name, its own names or
      // the user's names for it, matched exactly and ignoring case.
      {"UK is GB",
       {.street = "10 Downing St", .city = "London", .postalCode = "SW1A 2AA", .country = "UK"},
       "en_US.UTF-8",
       "10 Downing St\nLondon\nSW1A 2AA\nUnited Kingdom"},
      {"UK is GB for a Ukrainian user",
       {.street = "10 Downing St", .city = "London", .postalCode = "SW1A 2AA", .country = "uk"},
       "uk_UA.UTF-8",
       "10 Downing St\nLondon\nSW1A 2AA\nUnited Kingdom"},
      {"own name",
       {.street = "Unter den Linden 1",
        .city = "Berlin",
        .postalCode = "10117",
        .country = "Deutschland"},
       "en_US.UTF-8",
       "Unter den Linden 1\n10117 Berlin\nGermany"},
      {"own name in capitals",
       {.street = "Stephansplatz 1", .city = "Wien", .postalCode = "1010", .country = "ÖSTERREICH"},
       "en_US.UTF-8",
       "Stephansplatz 1\n1010 Wien\nAustria"},
      {"one of several own names",
       {.street = "Rue du Rhône 1", .city = "Genève", .postalCode = "1204", .country = "Suisse"},
       "en_US.UTF-8",
       "Rue du Rhône 1\n1204 Genève\nSwitzerland"},
      {"the user's name for it",
       {.street = "Unter den Linden 1",
        .city = "Berlin",
        .postalCode = "10117",
        .country = "Allemagne"},
       "fr_FR.UTF-8",
       "Unter den Linden 1\n10117 Berlin\nGermany"},
      {"another language's name is not guessed",
       {.street = "Unter den Linden 1",
        .city = "Berlin",
        .postalCode = "10117",
        .country = "Allemagne"},
       "en_US.UTF-8",
       "Unter den Linden 1\nBerlin 10117\nAllemagne"},
      {"no loose match",
       {.street = "1 Way", .city = "Town", .country = "United"},
       "en_US.UTF-8",
       "1 Way\nTown\nUnited"},
      // A layout without a region keeps the address's region all the same.
      {"a German user, an American address", springfield, "de_DE.UTF-8",
       "123 Main St\nSpringfield, IL 62701\nUnited States"},
      {"region without a country under a German layout",
       {.street = "123 Main St", .city = "Springfield", .state = "IL", .postalCode = "62701"},
       "de_DE.UTF-8",
       "123 Main St\n62701 Springfield\nIL"},
      // A box that carries its own label is not labelled twice.
      {"labelled PO box",
       {.postOfficeBox = "PO Box 12",
        .city = "Springfield",
        .state = "IL",
        .postalCode = "62701",
        .country = "US"},
       "en_US.UTF-8",
       "PO Box 12\nSpringfield, IL 62701\nUnited States"},
      {"bare PO box",
       {.postOfficeBox = "12",
        .city = "Springfield",
        .state = "IL",
        .postalCode = "62701",
        .country = "US"},
       "en_US.UTF-8",
       "PO BOX 12\nSpringfield, IL 62701\nUnited States"},
  };
  for (const auto& c : cases) {
    // A mismatch is reported under the row's name and the remaining rows still run.
    EXPECT_EQ(formatted(c.address, c.lang), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace platform::contacts
