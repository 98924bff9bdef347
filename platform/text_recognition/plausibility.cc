#include "platform/text_recognition/plausibility.h"

#include <unicode/uchar.h>

#include <filesystem>
#include <span>
#include <vector>

#include "platform/text.h"

namespace platform::text_recognition {
namespace {

// Hunspell's dictionaries as Debian installs them.
constexpr std::string_view dictionaryFolder = "/usr/share/hunspell";

// A reading whose letters the language and the recogniser vouch for at
// least this much together holds text: a clean page reads at 0.8 and more
// (nine words in ten known, confidence 90), while glyphs of another script
// read as letters, and texture read as text, stay below 0.3: their words are
// no words and their confidence is low.
constexpr double plausibleShare = 0.45;

std::uint64_t pairKey(char32_t first, char32_t second) {
  return (static_cast<std::uint64_t>(first) << 32) | second;
}

const CharacterTable* tableOf(const LanguageData& language) {
  if (language.code == "ja-JP") return &japaneseCharacters;
  if (language.code == "zh-Hans") return &simplifiedChineseCharacters;
  if (language.code == "zh-Hant") return &traditionalChineseCharacters;
  if (language.code == "ko-KR") return &koreanCharacters;
  return nullptr;
}

bool isEastAsianCharacter(char32_t c) {
  return platform::text::eastAsianScript(c) != platform::text::EastAsianScript::none;
}

// Letters that a reading with another language's data gives for letters
// with accents, and what they may stand for in each language.
struct Accents {
  char32_t plain;
  std::u32string_view accented;
};

std::span<const Accents> accentsOf(std::string_view code) {
  static constexpr Accents french[] = {{U'e', U"éèêë"}, {U'a', U"àâ"}, {U'c', U"ç"},
                                       {U'i', U"îï"},   {U'o', U"ô"},  {U'u', U"ùûü"}};
  static constexpr Accents german[] = {{U'a', U"ä"}, {U'o', U"ö"}, {U'u', U"ü"}};
  static constexpr Accents spanish[] = {{U'a', U"á"}, {U'e', U"é"}, {U'i', U"í"},
                                        {U'o', U"ó"}, {U'u', U"úü"}, {U'n', U"ñ"}};
  static constexpr Accents italian[] = {
      {U'a', U"à"}, {U'e', U"èé"}, {U'i', U"ì"}, {U'o', U"ò"}, {U'u', U"ù"}};
  static constexpr Accents portuguese[] = {{U'a', U"ãáâà"}, {U'e', U"éê"}, {U'i', U"í"},
                                           {U'o', U"õóô"},  {U'u', U"ú"},  {U'c', U"ç"}};
  static constexpr Accents dutch[] = {{U'e', U"ëé"}, {U'i', U"ï"}, {U'o', U"ö"}};
  if (code == "fr-FR") return french;
  if (code == "de-DE") return german;
  if (code == "es-ES") return spanish;
  if (code == "it-IT") return italian;
  if (code == "pt-BR") return portuguese;
  if (code == "nl-NL") return dutch;
  return {};
}

char32_t upper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

// The letter without its accent, for the accented letters of the Latin
// languages the tool reads.
char32_t withoutAccent(char32_t c) {
  static constexpr std::u32string_view accented = U"àáâãäåèéêëìíîïòóôõöùúûüçñÀÁÂÃÄÅÈÉÊËÌÍÎÏÒÓÔÕÖÙÚÛÜÇÑ";
  static constexpr std::u32string_view plain = U"aaaaaaeeeeiiiiooooouuuucnAAAAAAEEEEIIIIOOOOOUUUUCN";
  auto at = accented.find(c);
  return at == std::u32string_view::npos ? c : plain[at];
}

// Whether `dictionary` knows the word, as read or with up to two of its
// letters given the accents that the language puts on them: read with
// another language's data, "Größe" comes out as "Große" and "coração" as
// "coracao" or "coraçäo", and such a word still shows its language.
bool knownWord(Hunspell& dictionary, std::u32string_view read, const LanguageData& language) {
  if (dictionary.spell(platform::text::fromCodePoints(read))) return true;
  std::span<const Accents> accents = accentsOf(language.code);
  if (accents.empty() || read.size() > 24) return false;
  std::u32string word(read);
  for (char32_t& c : word) c = withoutAccent(c);
  std::vector<std::pair<std::size_t, std::u32string>> options;
  for (std::size_t at = 0; at < word.size(); ++at) {
    for (const Accents& a : accents) {
      const bool lower = word[at] == a.plain, capital = word[at] == upper(a.plain);
      if (!lower && !capital) continue;
      std::u32string forms;
      for (char32_t c : a.accented) forms.push_back(capital ? upper(c) : c);
      options.emplace_back(at, forms);
    }
  }
  std::u32string trial(word);
  auto known = [&] { return dictionary.spell(platform::text::fromCodePoints(trial)) != 0; };
  for (std::size_t first = 0; first < options.size(); ++first) {
    for (char32_t c : options[first].second) {
      trial[options[first].first] = c;
      if (known()) return true;
      for (std::size_t second = first + 1; second < options.size(); ++second) {
        if (options[second].first == options[first].first) continue;
        for (char32_t d : options[second].second) {
          trial[options[second].first] = d;
          if (known()) return true;
        }
        trial[options[second].first] = word[options[second].first];
      }
    }
    trial[options[first].first] = word[options[first].first];
  }
  return false;
}

}  // namespace

bool Judgement::plausibleText() const { return letters > 0 && share() >= plausibleShare; }

Hunspell* Plausibility::dictionary(const LanguageData& language) {
  if (language.dictionaryName.empty()) return nullptr;
  auto found = dictionaries_.find(language.code);
  if (found != dictionaries_.end()) return found->second.get();
  std::filesystem::path base = std::filesystem::path(dictionaryFolder) / language.dictionaryName;
  std::string affix = base.string() + ".aff", words = base.string() + ".dic";
  std::error_code ignored;
  std::unique_ptr<Hunspell> loaded;
  if (std::filesystem::is_regular_file(affix, ignored) &&
      std::filesystem::is_regular_file(words, ignored))
    loaded = std::make_unique<Hunspell>(affix.c_str(), words.c_str());
  return dictionaries_.emplace(language.code, std::move(loaded)).first->second.get();
}

const Plausibility::Table& Plausibility::table(const CharacterTable& source) {
  auto found = tables_.find(&source);
  if (found != tables_.end()) return found->second;
  Table made;
  for (char32_t c : platform::text::codePoints(source.common)) made.common.insert(c);
  std::u32string pairs = platform::text::codePoints(source.pairs);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) made.pairs.insert(pairKey(pairs[i], pairs[i + 1]));
  return tables_.emplace(&source, std::move(made)).first->second;
}

void Plausibility::weigh(std::string_view text, double confidence, const LanguageData& language,
                         Judgement& judgement) {
  const std::u32string points = platform::text::codePoints(text);
  // Latin words on a Chinese, Japanese or Korean page are mostly English:
  // names of products, units, addresses.
  const LanguageData* wordLanguage = language.script == Script::latin ? &language
                                     : isEastAsian(language.script) ? languageData("en-US")
                                                                     : nullptr;
  Hunspell* words = wordLanguage ? dictionary(*wordLanguage) : nullptr;
  const CharacterTable* characters = tableOf(language);
  // Japanese is written with the full Han repertoire, simplified forms too.
  const CharacterTable* moreHan =
      language.script == Script::japanese ? &simplifiedChineseCharacters : nullptr;
  auto add = [&](double letters, double plausible) {
    judgement.letters += letters;
    judgement.plausible += plausible;
    judgement.support += plausible * confidence;
  };

  for (char32_t c : points) {
    if (c != U' ' && c != U'\n' && c != U'\t') judgement.characters += 1;
  }
  std::size_t i = 0;
  while (i < points.size()) {
    const char32_t c = points[i];
    if (isEastAsianCharacter(c)) {
      if (!characters) {
        // Latin-script and other data read no such characters of their own.
        add(1, language.script == Script::latin ? 0 : 0.5);
        if (language.script != Script::latin) judgement.known = false;
        ++i;
        continue;
      }
      const Table& common = table(*characters);
      const bool isHan =
          platform::text::eastAsianScript(c) == platform::text::EastAsianScript::han;
      bool known = common.common.contains(c) || (moreHan && table(*moreHan).common.contains(c));
      // Kana and Hangul read from other shapes are common characters in no
      // common sequence; Han characters are told by their own frequency.
      if (known && !isHan && !common.pairs.empty()) {
        const char32_t before = i > 0 ? points[i - 1] : 0;
        const char32_t after = i + 1 < points.size() ? points[i + 1] : 0;
        auto han = [](char32_t n) {
          return platform::text::eastAsianScript(n) == platform::text::EastAsianScript::han;
        };
        known = common.pairs.contains(pairKey(before, c)) ||
                common.pairs.contains(pairKey(c, after)) ||
                (language.script == Script::japanese && (han(before) || han(after)));
      }
      // A character standing alone says little: other shapes read as East
      // Asian text come out as single common characters, a line each.
      const bool alone = (i == 0 || !isEastAsianCharacter(points[i - 1])) &&
                         (i + 1 >= points.size() || !isEastAsianCharacter(points[i + 1]));
      add(1, known ? (alone ? 0.25 : 1) : 0);
      ++i;
      continue;
    }
    if (!platform::text::isAlphabetic(c)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < points.size() && platform::text::isAlphabetic(points[end]) &&
           !isEastAsianCharacter(points[end]))
      ++end;
    const std::size_t length = end - i;
    // Words of one and two letters say nothing: every language has them,
    // and shapes read as letters give them as often.
    if (length >= 3) {
      const double weight = static_cast<double>(length);
      if (!words) {
        add(weight, weight * 0.5);
        judgement.known = false;
      } else {
        add(weight, knownWord(*words, points.substr(i, length), *wordLanguage) ? weight : 0);
      }
    }
    i = end;
  }
}

Judgement Plausibility::judge(std::string_view text, int confidence,
                              const LanguageData& language) {
  Judgement judgement;
  weigh(text, confidence / 100.0, language, judgement);
  return judgement;
}

Judgement Plausibility::judge(const Pass& pass, const LanguageData& language) {
  Judgement judgement;
  for (std::size_t n = 0; n < pass.lines.size(); ++n) {
    if (!pass.lines[n].topCandidate) continue;
    const int confidence =
        n < pass.lineConfidences.size() ? pass.lineConfidences[n] : pass.confidence;
    weigh(*pass.lines[n].topCandidate, confidence / 100.0, language, judgement);
  }
  return judgement;
}

}  // namespace platform::text_recognition
