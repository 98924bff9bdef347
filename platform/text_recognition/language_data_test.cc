/*
 * Checks the word counting and the language table against fixed examples. The two word tests run
 * tables of named cases and print the name of a case that fails, so a new example needs only a new
 * row. The last test reads the data folder of the machine, so its result depends on the Tesseract
 * data installed there.
 */
#include "platform/text_recognition/language_data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text_recognition/text_recognition.h"

namespace platform::text_recognition {
namespace {

TEST(LikeliestLatinLanguage, Table) {
  // English stands first, so it is the answer whenever no other language leads clearly.
  const std::vector<std::string_view> latin{"en-US", "fr-FR", "de-DE", "es-ES",
                                            "it-IT", "pt-BR", "nl-NL"};
  // "le la" gives French 2 hits, below the minimum of 5. In the row without a clear lead English
  // and French have 5 each, where French would need 5 * 3 / 2 + 2 = 9.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string_view> candidates;
    std::string_view expected;
  } cases[] = {
      {"English", "The plan passed by a narrow margin, and the town paid for the roof of the hall.",
       latin, "en-US"},
      // Read with English data the accents are lost; the short words remain.
      {"French without accents",
       "Le comite s'est reuni pour examiner le projet de la nouvelle bibliotheque. Les lecteurs "
       "sont dans la salle et ils ont des livres pour le voyage.",
       latin, "fr-FR"},
      {"German",
       "Der Plan wurde mit knapper Mehrheit angenommen, und die Stadt zahlte das Dach "
       "mit einer Steuer auf den Kaffee und das ist nicht alles.",
       latin, "de-DE"},
      {"too few words keep the preferred one", "le la", latin, "en-US"},
      {"no clear lead keeps the preferred one", "the and of to is le la les des et", latin,
       "en-US"},
      {"only candidates count",
       "Le comite et la ville ont des livres pour le voyage dans la salle.",
       {"en-US", "de-DE"},
       "en-US"},
      {"no candidates", "anything", {}, ""},
  };
  for (auto& c : cases)
    EXPECT_EQ(likeliestLatinLanguage(c.text, c.candidates), c.expected) << c.name;
}

// Common words tell Latin prose from the capitals that Latin data makes of
// Chinese, Japanese and Korean glyphs.
TEST(CountWords, Table) {
  const std::vector<std::string_view> latin{"en-US", "fr-FR", "de-DE"};
  // In the English row "the" counts twice, with "by", "and", "for" and "it" making 6; "a" is in no
  // list. The French row counts "le", "la" and "est", but not "de", which only the Dutch list has
  // and Dutch is no candidate here.
  struct Case {
    const char* name;
    std::string text;
    WordCount expected;
  } cases[] = {
      {"English prose", "The plan passed by a narrow margin, and the town paid for it.", {13, 6}},
      {"French prose", "Le projet de la nouvelle bibliothèque est adopté.", {8, 3}},
      {"a Chinese title read as Latin", "IR BEE ART\n\nWABASH aR", {5, 0}},
      {"a Korean sign read as Latin", "HIE shoe, CAB Wee Sa MES", {6, 0}},
      {"case and punctuation do not count", "THE (and) Of.", {3, 3}},
      {"nothing", "", {0, 0}},
  };
  for (auto& c : cases) {
    WordCount count = countWords(c.text, latin);
    // The fields are compared one by one, since WordCount defines no equality.
    EXPECT_EQ(count.words, c.expected.words) << c.name;
    EXPECT_EQ(count.common, c.expected.common) << c.name;
  }
}

TEST(LanguageData, CodesMapToInstalledData) {
  ASSERT_NE(languageData("zh-Hans"), nullptr);
  EXPECT_EQ(languageData("zh-Hans")->dataName, "chi_sim");
  EXPECT_EQ(languageData("ZH-hant")->dataName, "chi_tra");
  EXPECT_EQ(languageData("ja-JP")->dataName, "jpn+chi_sim");  // reads Han-only text too
  EXPECT_TRUE(installed("jpn+chi_sim"));
  // A missing name must fail in either position, as installed() walks the names in turn.
  EXPECT_FALSE(installed("jpn+xxx"));
  EXPECT_FALSE(installed("xxx+jpn"));
  // The whole code must match; a language without its region finds no row.
  EXPECT_EQ(languageData("en"), nullptr);
  EXPECT_EQ(scriptNamed("Korean"), Script::hangul);
  EXPECT_EQ(scriptNamed("Fraktur"), std::nullopt);

  // The machine has the data of the tool's own languages (scripts/setup
  // installs them); the list keeps its fixed order.
  auto supported = supportedLanguages();
  ASSERT_TRUE(supported.has_value());
  const std::vector<std::string> ours{"en-US",   "fr-FR",   "it-IT", "de-DE", "es-ES", "pt-BR",
                                      "zh-Hans", "zh-Hant", "ko-KR", "ja-JP", "nl-NL"};
  std::vector<std::string> found;
  for (const auto& code : *supported) {
    ASSERT_NE(languageData(code), nullptr);
    EXPECT_TRUE(installed(languageData(code)->dataName));
    // Other installed languages are passed over, so extra data does not fail the test. Comparing
    // the vectors then checks presence and order at once.
    if (std::find(ours.begin(), ours.end(), code) != ours.end()) found.push_back(code);
  }
  EXPECT_EQ(found, ours);
}

}  // namespace
}  // namespace platform::text_recognition
