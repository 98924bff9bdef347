/*
 * Checks the locale functions against tables of environment settings. Each row passes through
 * localeOnly(), which fixes all four variables, and a ScopedEnvironment applies the result while
 * the functions are called. The machine's own locale therefore cannot influence a row.
 */
#include "platform/locale/locale.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/testing/scoped_environment.h"

namespace {

using testing_support::Env;
using testing_support::ScopedEnvironment;

// The locale variables as one case gives them, the others unset.
Env localeOnly(Env values) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    // try_emplace leaves a value the row has given untouched, so LC_ALL set to "" stays set but
    // empty, while variables not mentioned are marked as unset.
    values.try_emplace(name, std::nullopt);
  }
  return values;
}

// The rows cover precedence, the removal of encoding and modifier, and the fallback. An empty
// LC_ALL must be passed over in favour of LANG.
TEST(Locale, CurrentIdentifier) {
  struct Case {
    Env env;
    std::string identifier, region;
  } cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, "en_US", "US"},
      {{{"LANG", "de_DE@euro"}}, "de_DE", "DE"},
      {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, "fr_FR", "FR"},
      {{{"LC_MESSAGES", "ja_JP.eucJP"}, {"LANG", "en_US"}}, "ja_JP", "JP"},
      {{{"LC_ALL", ""}, {"LANG", "pt_BR"}}, "pt_BR", "BR"},
      {{{"LANG", "de"}}, "de", ""},
      {{{"LANG", "C.UTF-8"}}, "en_US_POSIX", "US"},
      {{{"LANG", "POSIX"}}, "en_US_POSIX", "US"},
      {{}, "en_US_POSIX", "US"},
  };
  for (const auto& c : cases) {
    // The scope needs a name so that it lasts for both calls below; each of them reads the
    // environment itself.
    ScopedEnvironment scope(localeOnly(c.env));
    EXPECT_EQ(platform::locale::currentIdentifier(), c.identifier);
    EXPECT_EQ(platform::locale::regionCode(), c.region) << c.identifier;
  }
}

// The order of the tags counts. "zh_CN::ko" with LANG=C skips the empty entry and ends with
// "en-US", which stands in for the C locale.
TEST(Locale, PreferredLanguages) {
  struct Case {
    Env env;
    std::vector<std::string> languages;
  } cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, {"en-US"}},
      {{{"LANGUAGE", "fr_FR:de"}, {"LANG", "en_GB.UTF-8"}}, {"fr-FR", "de", "en-GB"}},
      {{{"LANGUAGE", "ja:ja_JP:ja"}, {"LANG", "ja_JP.UTF-8"}}, {"ja", "ja-JP"}},
      {{{"LANGUAGE", "zh_CN::ko"}, {"LANG", "C"}}, {"zh-CN", "ko", "en-US"}},
      {{}, {"en-US"}},
  };
  for (const auto& c : cases) {
    ScopedEnvironment scope(localeOnly(c.env));
    EXPECT_EQ(platform::locale::preferredLanguages(), c.languages);
  }
}

// Only the language part matters, so zh_TW is family first whatever its region. LC_ALL=ko_KR must
// win over LANG=en_US here too.
TEST(Locale, NameOrder) {
  using platform::locale::NameOrder;
  struct Case {
    Env env;
    NameOrder order;
  } cases[] = {
      {{{"LANG", "ja_JP.UTF-8"}}, NameOrder::familyFirst},
      {{{"LANG", "zh_TW.UTF-8"}}, NameOrder::familyFirst},
      {{{"LANG", "hu_HU.UTF-8"}}, NameOrder::familyFirst},
      {{{"LC_ALL", "ko_KR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, NameOrder::familyFirst},
      {{{"LANG", "en_US.UTF-8"}}, NameOrder::givenFirst},
      {{{"LANG", "de_DE.UTF-8"}}, NameOrder::givenFirst},
      // The locale decides, not the list of languages to read.
      {{{"LANGUAGE", "ja"}, {"LANG", "en_US.UTF-8"}}, NameOrder::givenFirst},
      {{}, NameOrder::givenFirst},
  };
  for (const auto& c : cases) {
    ScopedEnvironment scope(localeOnly(c.env));
    EXPECT_EQ(platform::locale::nameOrder(), c.order);
  }
}

}  // namespace
