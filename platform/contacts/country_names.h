#pragma once
// Which country a card's country field names.
//
// A country is recognised only by an exact match, ignoring case (Unicode case
// folding and compatibility forms): its ISO 3166 alpha-2 or alpha-3 code
// ("UK" too, for GB), its English name, its names in each of its own
// languages ("Deutschland", "Österreich", "Suisse"), and its names in the
// user's languages. The first four give the same answer under every locale;
// the user's languages only add names that none of them gives.
//
// Thread-safe; the tables are built on first use.

#include <string>
#include <string_view>
#include <vector>

namespace platform::contacts {

// The ISO 3166 alpha-2 code named by `country`, or "" when it names none.
// `languages` are BCP 47 tags, as platform::locale::preferredLanguages() gives.
std::string countryCode(std::string_view country, const std::vector<std::string>& languages);

}  // namespace platform::contacts
