#include "platform/contacts/country_names.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>
#include <unicode/uregion.h>

#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace platform::contacts {
namespace {

// Case folding with compatibility forms, so that "ÖSTERREICH", "österreich"
// and a decomposed "Österreich" read alike.
std::string folded(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out = fold->normalize(text, status);
  if (U_FAILURE(status)) return {};
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string folded(std::string_view text) {
  return folded(icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
}

std::vector<std::string> territories() {
  std::vector<std::string> codes;
  UErrorCode status = U_ZERO_ERROR;
  UEnumeration* all = uregion_getAvailable(URGN_TERRITORY, &status);
  if (U_FAILURE(status)) return codes;
  for (const char* code = nullptr;
       (code = uenum_next(all, nullptr, &status)) && U_SUCCESS(status);) {
    codes.emplace_back(code);
  }
  uenum_close(all);
  return codes;
}

// Folded name to code; the first name entered wins.
using Names = std::unordered_map<std::string, std::string>;

void enter(Names& names, const icu::UnicodeString& name, const std::string& code) {
  if (name.isEmpty()) return;
  std::string key = folded(name);
  if (!key.empty()) names.emplace(std::move(key), code);
}

void enterNamesIn(Names& names, const std::vector<std::string>& codes,
                  const icu::Locale& language) {
  for (const auto& code : codes) {
    icu::UnicodeString name;
    icu::Locale("", code.c_str()).getDisplayCountry(language, name);
    // ICU answers with the code itself where it has no name.
    if (name != icu::UnicodeString(code.c_str(), -1, US_INV)) enter(names, name, code);
  }
}

// The names that do not depend on the user, in order of precedence.
const Names& fixedNames() {
  static const Names names = [] {
    Names table;
    const auto codes = territories();
    for (const auto& code : codes) enter(table, icu::UnicodeString(code.c_str(), -1, US_INV), code);
    // Reserved by ISO 3166 for the United Kingdom, and common in addresses.
    enter(table, icu::UnicodeString::fromUTF8("UK"), "GB");
    for (const auto& code : codes) {
      const char* alpha3 = icu::Locale("", code.c_str()).getISO3Country();
      if (alpha3 && *alpha3) enter(table, icu::UnicodeString(alpha3, -1, US_INV), code);
    }
    enterNamesIn(table, codes, icu::Locale::getEnglish());
    // Each country in each of its own languages: every locale of the country.
    int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
      // Only countries: "en_150" names Europe.
      const std::string_view country = locales[i].getCountry();
      if (country.size() != 2) continue;
      icu::UnicodeString name;
      locales[i].getDisplayCountry(locales[i], name);
      enter(table, name, std::string(country));
    }
    return table;
  }();
  return names;
}

// The names in one language, by language tag, built once each.
const Names& namesIn(const std::string& languageTag) {
  static std::mutex mutex;
  static std::map<std::string, Names> byLanguage;
  std::lock_guard lock(mutex);
  auto it = byLanguage.find(languageTag);
  if (it != byLanguage.end()) return it->second;
  Names names;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale language = icu::Locale::forLanguageTag(languageTag, status);
  if (U_SUCCESS(status)) enterNamesIn(names, territories(), language);
  return byLanguage.emplace(languageTag, std::move(names)).first->second;
}

}  // namespace

std::string countryCode(std::string_view country, const std::vector<std::string>& languages) {
  if (country.empty()) return {};
  const std::string key = folded(country);
  if (key.empty()) return {};
  const Names& fixed = fixedNames();
  if (auto it = fixed.find(key); it != fixed.end()) return it->second;
  for (const auto& language : languages) {
    const Names& names = namesIn(language);
    if (auto it = names.find(key); it != names.end()) return it->second;
  }
  return {};
}

}  // namespace platform::contacts
