/*
 * Holds two fixed tables, one of languages with their recognition data and one of frequent short
 * words, and answers lookups in them. Text is lower-cased and cut into words by one shared
 * scanner, and each word is looked up in the lists of the candidate languages. One caller turns
 * the matches into totals for the whole text, the other into a score per language that picks a
 * winner. Both tables are built on first use and stay unchanged, so pointers to their rows remain
 * valid while the program runs.
 */
#include "platform/text_recognition/language_data.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/environment.h"
#include "platform/text.h"

namespace platform::text_recognition {
namespace {

// Bytes outside A-Z must match exactly, so "EN-us" equals "en-US" while "en_US" does not.
bool equalsAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Short words that are frequent in one language and rare in the others, so
// that a page recognised with the wrong Latin-script data still shows which
// language it is in: they survive a missed accent.
const std::map<std::string_view, std::set<std::string, std::less<>>>& commonWords() {
  // Entries must be lower case and free of the separators in forEachWord, or no word could match
  // them. A word may stand in several lists: "la" counts for French, Spanish and no other. The
  // transparent comparator lets a string_view be looked up without building a string.
  static const std::map<std::string_view, std::set<std::string, std::less<>>> words{
      {"en-US",
       {"the",   "and",  "of",   "to",   "is", "that", "with", "for", "this", "are", "was",
        "which", "from", "have", "were", "by", "it",   "not",  "or",  "an",   "be",  "they"}},
      {"fr-FR",
       {"le",  "la",  "les", "des", "et", "est", "une",  "dans", "pour", "qui", "du",  "au",
        "aux", "sur", "pas", "par", "ce", "il",  "elle", "sont", "avec", "ont", "mais"}},
      {"de-DE",
       {"der", "die", "das", "und", "ist", "nicht", "mit",  "sich", "auf",    "ein", "eine",
        "den", "dem", "zu",  "von", "im",  "für",   "auch", "wird", "werden", "wir", "sie"}},
      {"es-ES", {"el", "los", "las", "del",  "que", "y",    "en",  "por", "una", "con", "para",
                 "es", "se",  "al",  "como", "más", "pero", "sus", "fue", "la",  "lo",  "muy"}},
      {"it-IT",
       {"il",  "di",  "che", "della", "per",   "non",  "una", "del", "sono",  "gli",   "alla",
        "nel", "con", "si",  "è",     "anche", "come", "più", "dei", "delle", "questo"}},
      {"pt-BR", {"o",   "os",  "do", "da", "em", "um", "uma", "não",  "para", "com",  "que",
                 "dos", "das", "no", "na", "ao", "se", "é",   "mais", "foi",  "pelo", "pela"}},
      {"nl-NL",
       {"de",   "het", "een", "en",  "van", "is",    "dat", "niet", "op",  "te",     "zijn",
        "voor", "met", "er",  "aan", "ook", "wordt", "die", "maar", "bij", "worden", "naar"}},
  };
  return words;
}

}  // namespace

const std::vector<LanguageData>& allLanguageData() {
  // Chinese rows share Script::han while Japanese has a script of its own, so a search for han
  // alone does not find Japanese. Callers compare rows by address, which works because each
  // language has one row here.
  static const std::vector<LanguageData> rows{
      {"en-US", "eng", Script::latin, "en_US"},
      {"fr-FR", "fra", Script::latin, "fr"},
      {"it-IT", "ita", Script::latin, "it_IT"},
      {"de-DE", "deu", Script::latin, "de_DE"},
      {"es-ES", "spa", Script::latin, "es_ES"},
      {"pt-BR", "por", Script::latin, "pt_BR"},
      {"zh-Hans", "chi_sim", Script::han}, {"zh-Hant", "chi_tra", Script::han},
      {"ko-KR", "kor", Script::hangul},    {"ja-JP", "jpn+chi_sim", Script::japanese},
      {"ru-RU", "rus", Script::cyrillic},  {"uk-UA", "ukr", Script::cyrillic},
      {"th-TH", "tha", Script::thai},      {"vi-VT", "vie", Script::latin},
      {"ar-SA", "ara", Script::arabic},    {"tr-TR", "tur", Script::latin},
      {"id-ID", "ind", Script::latin},     {"cs-CZ", "ces", Script::latin},
      {"da-DK", "dan", Script::latin},     {"nl-NL", "nld", Script::latin, "nl"},
      {"no-NO", "nor", Script::latin},     {"ms-MY", "msa", Script::latin},
      {"pl-PL", "pol", Script::latin},     {"ro-RO", "ron", Script::latin},
      {"sv-SE", "swe", Script::latin},
  };
  return rows;
}

const LanguageData* languageData(std::string_view code) {
  for (const auto& row : allLanguageData()) {
    if (equalsAscii(row.code, code)) return &row;
  }
  return nullptr;
}

std::string dataFolder() {
  if (auto prefix = platform::environment::nonEmptyVariable("TESSDATA_PREFIX")) return *prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

// Takes the names one at a time: "jpn+chi_sim" needs jpn.traineddata first, then
// chi_sim.traineddata, and the first one absent ends the search. A file system error counts as not
// installed instead of throwing.
bool installed(std::string_view dataName) {
  std::error_code ignored;
  while (true) {
    // Without a "+" this is npos, and substr then takes the whole remainder as the last name.
    auto end = dataName.find('+');
    std::string file = std::string(dataName.substr(0, end)) + ".traineddata";
    if (!std::filesystem::is_regular_file(std::filesystem::path(dataFolder()) / file, ignored))
      return false;
    if (end == std::string_view::npos) return true;
    dataName.remove_prefix(end + 1);
  }
}

// Names are matched exactly, case included. Either kana name alone is enough for Japanese, whereas
// "Han" stays han, since Chinese and Japanese share those characters.
std::optional<Script> scriptNamed(std::string_view name) {
  if (name == "Latin") return Script::latin;
  if (name == "Cyrillic") return Script::cyrillic;
  if (name == "Han") return Script::han;
  if (name == "Japanese" || name == "Hiragana" || name == "Katakana") return Script::japanese;
  if (name == "Korean" || name == "Hangul") return Script::hangul;
  if (name == "Thai") return Script::thai;
  if (name == "Arabic") return Script::arabic;
  return std::nullopt;
}

namespace {

// Calls `visit` with each word of `text`, lower-cased: runs of anything but
// blanks and ASCII punctuation.
template <typename Visit>
void forEachWord(std::string_view text, Visit visit) {
  // The words passed to `visit` are views into this local string, so they must not be kept after
  // the visit.
  std::string lower = platform::text::lowercased(text);
  std::string_view rest = lower;
  // Testing single bytes cannot split a UTF-8 character, as all separators are ASCII. An
  // apostrophe separates too: "l'eau" gives "l" and "eau". A hyphen does not, so "e-mail" stays
  // one word.
  auto isSeparator = [](char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == ',' || c == '.' || c == ';' || c == ':' ||
           c == '!' || c == '?' || c == '(' || c == ')' || c == '"' || c == '\'';
  };
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && isSeparator(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    // Trailing separators leave an empty word at the end of the text, which must not be counted.
    if (!word.empty()) visit(word);
  }
}

// The code must be spelled as in the table, unlike in languageData. A language without a list,
// such as "pl-PL", has no common words and so gets no hits.
bool isCommonIn(std::string_view code, std::string_view word) {
  auto found = commonWords().find(code);
  return found != commonWords().end() && found->second.contains(word);
}

}  // namespace

WordCount countWords(std::string_view text, const std::vector<std::string_view>& candidates) {
  WordCount count;
  forEachWord(text, [&](std::string_view word) {
    ++count.words;
    // A word counts once however many candidates list it, so `common` cannot exceed `words`.
    if (std::any_of(candidates.begin(), candidates.end(),
                    [&](std::string_view code) { return isCommonIn(code, word); }))
      ++count.common;
  });
  return count;
}

// The result is one of the views in `candidates`, or an empty view when there are none, so it
// lives as long as the caller's strings.
std::string_view likeliestLatinLanguage(std::string_view text,
                                        const std::vector<std::string_view>& candidates) {
  if (candidates.empty()) return {};
  std::map<std::string_view, int> hits;
  forEachWord(text, [&](std::string_view word) {
    for (auto code : candidates) {
      // A shared word scores for every candidate that lists it, so only words particular to a
      // language move it ahead.
      if (isCommonIn(code, word)) ++hits[code];
    }
  });
  std::string_view best = candidates.front();
  // Indexing adds a zero entry for a language without hits, so the comparisons below need no check
  // for absence.
  int first = hits[best];
  int bestHits = first;
  for (auto code : candidates) {
    // Strictly greater, so on a tie the earlier, more preferred candidate stays.
    if (hits[code] > bestHits) {
      best = code;
      bestHits = hits[code];
    }
  }
  // Too few words, or no clear lead, keep the preferred language.
  constexpr int minimumHits = 5;
  // The lead is measured against the preferred language in whole numbers: with 4 hits for it,
  // another needs 4 * 3 / 2 + 2 = 8. With none, the formula asks for just 2, and the minimum of 5
  // decides.
  if (bestHits < minimumHits || bestHits < first * 3 / 2 + 2) return candidates.front();
  return best;
}

}  // namespace platform::text_recognition
