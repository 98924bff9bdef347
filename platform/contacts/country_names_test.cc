#include "platform/contacts/country_names.h"

#include <gtest/gtest.h>

namespace platform::contacts {
namespace {

TEST(CountryNames, ExactMatchesIgnoringCaseTheSameUnderEveryLocale) {
  struct Case {
    const char* name;
    std::vector<std::string> languages;
    const char* code;
  } cases[] = {
      {"DE", {"en-US"}, "DE"},
      {"deu", {"en-US"}, "DE"},
      {"Germany", {"en-US"}, "DE"},
      {"Deutschland", {"en-US"}, "DE"},
      {"ÖSTERREICH", {"en-US"}, "AT"},
      {"österreich", {"ja-JP"}, "AT"},
      {"Suisse", {"en-US"}, "CH"},
      {"Svizzera", {"de-DE"}, "CH"},
      {"日本", {"en-US"}, "JP"},
      // Reserved for the United Kingdom, whatever the user's language.
      {"UK", {"en-US"}, "GB"},
      {"uk", {"uk-UA"}, "GB"},
      {"United Kingdom", {"de-DE"}, "GB"},
      {"Ukraine", {"en-US"}, "UA"},
      // The user's names come last, and only theirs.
      {"Allemagne", {"fr-FR"}, "DE"},
      {"Allemagne", {"en-US"}, ""},
      {"Alemania", {"fr-FR", "es-ES"}, "DE"},
      // Nothing loose.
      {"United", {"en-US"}, ""},
      {"Germany ", {"en-US"}, ""},
      {"Atlantis", {"en-US"}, ""},
      {"Latinoamérica", {"en-US"}, ""},  // a region of several countries
      {"", {"en-US"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(countryCode(c.name, c.languages), c.code)
        << c.name << " " << ::testing::PrintToString(c.languages);
  }
}

}  // namespace
}  // namespace platform::contacts
