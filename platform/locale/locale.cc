/*
 * Works out the user's locale, languages, region and name order from four environment variables.
 * readSettings() copies them into a Settings value, the internal currentIdentifier() picks one
 * underscore identifier from it, and ICU turns identifiers into tags, languages and regions.
 * preferredLanguages() reads the settings once, so its list and the current locale come from the
 * same reading.
 */
#include "platform/locale/locale.h"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <string_view>

#include "platform/environment.h"
#include "platform/files.h"

namespace platform::locale {
namespace {

// This also marks that no real locale was configured: preferredLanguages() and regionCode()
// compare against it and treat it as plain US English.
constexpr std::string_view posixIdentifier = "en_US_POSIX";

// The variables the locale is configured by, the only ones read here.
struct Settings {
  std::string languageList;                  // LANGUAGE
  std::vector<std::string> localeVariables;  // LC_ALL, LC_MESSAGES, LANG, in that order
};

// An unset variable and an empty one both become "", so later code cannot tell them apart. The
// order of the names is their precedence.
Settings readSettings() {
  Settings settings;
  settings.languageList = platform::environment::variable("LANGUAGE").value_or("");
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    settings.localeVariables.push_back(platform::environment::variable(name).value_or(""));
  }
  return settings;
}

// "de_DE.UTF-8@euro" -> "de_DE".
std::string withoutEncoding(std::string_view name) {
  // Without a dot or an at sign the search gives npos, and substr then keeps the whole name.
  return std::string(name.substr(0, name.find_first_of(".@")));
}

std::string languageTag(const std::string& identifier) {
  char tag[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      uloc_toLanguageTag(identifier.c_str(), tag, sizeof tag, /*strict=*/false, &status);
  // An identifier that ICU cannot convert, or that names no language ("und"), becomes "", which
  // the caller leaves out.
  if (U_FAILURE(status) || length <= 0 || tag == std::string_view("und")) return "";
  return std::string(tag, static_cast<std::size_t>(length));
}

std::string currentIdentifier(const Settings& settings) {
  for (const std::string& value : settings.localeVariables) {
    if (value.empty()) continue;
    std::string identifier = withoutEncoding(value);
    // The first non-empty variable decides even when it names no locale: LC_ALL=C with LANG=de_DE
    // gives en_US_POSIX, not de_DE.
    if (identifier.empty() || identifier == "C" || identifier == "POSIX") break;
    return identifier;
  }
  return std::string(posixIdentifier);
}

}  // namespace

std::string currentIdentifier() { return currentIdentifier(readSettings()); }

std::vector<std::string> preferredLanguages() {
  Settings settings = readSettings();
  std::vector<std::string> identifiers;
  for (const auto& entry : platform::files::pathList(settings.languageList)) {
    auto item = withoutEncoding(entry);
    if (!item.empty() && item != "C" && item != "POSIX") identifiers.push_back(item);
  }
  std::string current = currentIdentifier(settings);
  // Passed on unchanged, the POSIX identifier would become a tag with an extra variant extension
  // instead of "en-US".
  identifiers.push_back(current == posixIdentifier ? "en_US" : current);

  std::vector<std::string> tags;
  for (const auto& identifier : identifiers) {
    std::string tag = languageTag(identifier);
    // Repeats are found after conversion, and the first position wins: "ja:ja_JP:ja" with
    // LANG=ja_JP gives "ja", "ja-JP".
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  return tags;
}

NameOrder nameOrder() {
  std::string current = currentIdentifier();
  // The locale needs a name of its own because the view below points into its memory.
  const icu::Locale locale(current.c_str());
  const std::string_view language = locale.getLanguage();
  for (std::string_view familyFirst : {"ja", "zh", "ko", "hu", "vi", "mn"}) {
    if (language == familyFirst) return NameOrder::familyFirst;
  }
  return NameOrder::givenFirst;
}

std::string regionCode() {
  std::string current = currentIdentifier();
  // The POSIX fallback is answered here without asking ICU; a bare "de" goes on and gives an empty
  // region.
  if (current == posixIdentifier) return "US";
  return icu::Locale(current.c_str()).getCountry();
}

}  // namespace platform::locale
