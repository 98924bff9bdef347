#pragma once
// The user's locale and preferred languages, from the environment.
//
// Every call reads the environment afresh; nothing is cached. Thread-safe as
// long as nobody changes the environment meanwhile.

#include <string>
#include <vector>

namespace platform::locale {

// The current locale's identifier in underscore form without encoding or
// modifier: the first non-empty of LC_ALL, LC_MESSAGES and LANG, so
// "en_US.UTF-8" gives "en_US". Unset, "C" and "POSIX" give "en_US_POSIX".
std::string currentIdentifier();

// The user's languages as BCP 47 tags, most preferred first, without
// repeats: the colon-separated LANGUAGE list when it is set, then the current
// locale's language ("fr_FR:de" with LANG=en_GB gives {"fr-FR","de","en-GB"}).
std::vector<std::string> preferredLanguages();

// The current locale's region ("US"), or empty when it names none.
std::string regionCode();

enum class NameOrder {
  givenFirst,   // "Ann Smith"
  familyFirst,  // "山田 太郎": Chinese, Japanese, Korean, Hungarian, Vietnamese, Mongolian
};

// The order in which the current locale's language writes a person's names.
NameOrder nameOrder();

}  // namespace platform::locale
