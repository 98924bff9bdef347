/*
 * Maps language codes as people write them to recogniser codes, builds the ordered list for a
 * first pass, and judges from that pass's text whether Korean, Japanese or Chinese deserves a pass
 * of its own. languageOrder sends each candidate through visionLanguage before matching it against
 * the supported codes. eastAsian takes such an order too, to settle text that has Han characters
 * but no kana. secondPassWins compares the lengths of the two passes. No call leaves state behind
 * for the next.
 */
#include "ocr/language_choice.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/locale/locale.h"
#include "platform/text.h"
#include "platform/text_recognition/text_recognition.h"

namespace ocr {
namespace {

// Keys are in lower case because visionLanguage lowercases a code before the lookup. Chinese has
// no entry, since its script is chosen before the table is reached.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> baseLanguages{{
    {"en", "en-US"},
    {"fr", "fr-FR"},
    {"de", "de-DE"},
    {"es", "es-ES"},
    {"it", "it-IT"},
    {"pt", "pt-BR"},
    {"nl", "nl-NL"},
    {"ja", "ja-JP"},
    {"ko", "ko-KR"},
}};

bool contains(const std::vector<std::string>& list, std::string_view code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

}  // namespace

const std::vector<std::string> appLanguages{"en-US",   "fr-FR",   "de-DE", "es-ES",
                                            "it-IT",   "pt-BR",   "nl-NL", "ja-JP",
                                            "zh-Hans", "zh-Hant", "ko-KR"};

std::string visionLanguage(std::string_view code) {
  std::string s(code);
  std::replace(s.begin(), s.end(), '_', '-');
  s = platform::text::lowercased(s);
  // "zh_TW" has become "zh-tw" by now and gives zh-Hant by its ending, while a plain "zh" falls
  // through to zh-Hans.
  if (s.starts_with("zh")) {
    if (s.find("hant") != std::string::npos || s.ends_with("-tw") || s.ends_with("-hk") ||
        s.ends_with("-mo"))
      return "zh-Hant";
    return "zh-Hans";
  }
  // Without a hyphen find returns npos and substr keeps the whole string, so "ja" is its own base.
  std::string_view base = std::string_view(s).substr(0, s.find('-'));
  for (auto [key, value] : baseLanguages) {
    if (key == base) return std::string(value);
  }
  // Returns the code as it came in, not the normalised s.
  return std::string(code);
}

std::vector<std::string> languageOrder(const std::optional<std::string>& prefer,
                                       const std::vector<std::string>& supported,
                                       const std::vector<std::string>& preferred) {
  std::vector<std::string> candidates;
  if (prefer) candidates.push_back(*prefer);
  candidates.insert(candidates.end(), preferred.begin(), preferred.end());
  candidates.insert(candidates.end(), appLanguages.begin(), appLanguages.end());

  std::vector<std::string> order;
  if (supported.empty()) return order;
  for (const auto& candidate : candidates) {
    std::string v = visionLanguage(candidate);
    const std::string* match = nullptr;
    for (const auto& code : supported) {
      if (platform::text::equalsIgnoringCase(code, v)) {
        match = &code;
        break;
      }
    }
    // The second try compares only the first two characters, and takes the first supported code
    // that fits.
    if (!match) {
      std::string head = platform::text::lowercased(platform::text::prefixCharacters(v, 2));
      for (const auto& code : supported) {
        std::string lower = platform::text::lowercased(code);
        if (lower.starts_with(head) && !lower.starts_with("yue")) {
          match = &code;
          break;
        }
      }
    }
    if (!match) continue;
    // A code outside appLanguages must be spelled exactly like the mapped candidate, so a match by
    // two letters or by ignoring case is not enough for it.
    if (!contains(appLanguages, *match) && *match != v) continue;
    if (!contains(order, *match)) order.push_back(*match);
  }
  return order;
}

std::vector<std::string> languageOrder(const std::optional<std::string>& prefer) {
  auto supported = platform::text_recognition::supportedLanguages();
  return languageOrder(prefer, supported ? *supported : appLanguages,
                       platform::locale::preferredLanguages());
}

namespace {

enum class Counted { none, hangul, kana, han };

// The blocks that the choice counts, as the choice defines them. They differ
// from the Unicode Script property on purpose at a few points: the prolonged
// sound mark and the kana middle dot are kana here, while half-width katakana,
// the iteration mark and the CJK radicals are not counted at all.
Counted scriptForChoice(char32_t c) {
  auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  if (in(0x1100, 0x11FF) || in(0x3130, 0x318F) || in(0xAC00, 0xD7AF)) return Counted::hangul;
  if (in(0x3040, 0x30FF) || in(0x31F0, 0x31FF)) return Counted::kana;
  if (in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) || in(0xF900, 0xFAFF) || in(0x20000, 0x2FA1F)) {
    return Counted::han;
  }
  return Counted::none;
}

}  // namespace

std::optional<std::string> eastAsian(std::string_view text, const std::vector<std::string>& order) {
  std::size_t hangul = 0, kana = 0, han = 0;
  for (char32_t c : platform::text::codePoints(text)) {
    switch (scriptForChoice(c)) {
      case Counted::hangul:
        ++hangul;
        break;
      case Counted::kana:
        ++kana;
        break;
      case Counted::han:
        ++han;
        break;
      case Counted::none:
        break;
    }
  }
  std::size_t total = hangul + kana + han;

  // Words are runs of letters below U+1100, where the Hangul blocks begin. Stepping by whole
  // characters and testing only the first code point keeps a combining accent from splitting a
  // word.
  std::size_t words = 0;
  bool inWord = false;
  for (std::string_view rest = text; !rest.empty();) {
    std::string character = platform::text::prefixCharacters(rest, 1);
    // An empty prefix would take nothing off rest, and front() below needs at least one code
    // point.
    if (character.empty()) break;
    rest.remove_prefix(character.size());
    char32_t first = platform::text::codePoints(character).front();
    bool letter = first < 0x1100 && platform::text::isAlphabetic(first);
    if (letter && !inWord) ++words;
    inWord = letter;
  }

  if (total < 4) return std::nullopt;
  // Each word weighs as much as one counted character. With 5 counted characters, 15 words give 20
  // x 0.25 = 5 and the text passes; 16 words give 5.25 and it does not.
  if (static_cast<double>(total) < static_cast<double>(total + words) * 0.25) return std::nullopt;
  // Korean text may contain Han, so Hangul needs only half the Han count, rounded down: 3 Hangul
  // pass against 7 Han.
  if (hangul > 0 && hangul >= kana && hangul >= han / 2) return "ko-KR";
  if (kana > 0) return "ja-JP";
  // Without kana, Han characters alone do not separate Japanese from Chinese, so the earliest of
  // these codes in the order wins.
  for (const auto& code : order) {
    if (code == "zh-Hans" || code == "zh-Hant" || code == "ja-JP") return code;
  }
  return "zh-Hans";
}

bool secondPassWins(std::size_t firstCount, std::size_t secondCount) {
  // Multiplying before dividing loses less to rounding: 15 gives 105 / 10 = 10, so a second pass
  // of 10 characters wins and one of 9 loses.
  return secondCount >= firstCount * 7 / 10;
}

}  // namespace ocr
