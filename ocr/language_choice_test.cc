#include "ocr/language_choice.h"

#include <gtest/gtest.h>

namespace ocr {
namespace {

using List = std::vector<std::string>;

TEST(VisionLanguage, Table) {
  struct Case {
    const char* code;
    const char* expected;
  } cases[] = {
      {"zh_TW", "zh-Hant"},
      {"zh-Hant-HK", "zh-Hant"},
      {"zh-HK", "zh-Hant"},
      {"zh-MO", "zh-Hant"},
      {"zh", "zh-Hans"},
      {"zh-CN", "zh-Hans"},
      {"zh-Hans-SG", "zh-Hans"},
      {"pt_PT", "pt-BR"},
      {"pt", "pt-BR"},
      {"EN-gb", "en-US"},
      {"ru-RU", "ru-RU"},
      {"Sv_SE", "Sv_SE"},
      {"ja", "ja-JP"},
      {"ko_KR", "ko-KR"},
      {"nl-BE", "nl-NL"},
      {"fr-CA", "fr-FR"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(visionLanguage(c.code), c.expected) << c.code;
}

const List visionSupported{"en-US",   "fr-FR",    "it-IT",    "de-DE", "es-ES", "pt-BR", "zh-Hans",
                           "zh-Hant", "yue-Hans", "yue-Hant", "ko-KR", "ja-JP", "ru-RU", "uk-UA"};

TEST(LanguageOrder, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> prefer;
    List supported;
    List preferred;
    List order;
  } cases[] = {
      {"preferred and system languages",
       "ja",
       visionSupported,
       {"fr-CA", "en-US"},
       {"ja-JP", "fr-FR", "en-US", "de-DE", "es-ES", "it-IT", "pt-BR", "zh-Hans", "zh-Hant",
        "ko-KR"}},
      {"a code equal to its mapping",
       std::nullopt,
       visionSupported,
       {"ru-RU"},
       {"ru-RU", "en-US", "fr-FR", "de-DE", "es-ES", "it-IT", "pt-BR", "ja-JP", "zh-Hans",
        "zh-Hant", "ko-KR"}},
      // ru matches ru-RU only by its first two letters, and ru-RU is not ours.
      {"a bare code of a foreign language",
       std::nullopt,
       visionSupported,
       {"ru"},
       {"en-US", "fr-FR", "de-DE", "es-ES", "it-IT", "pt-BR", "ja-JP", "zh-Hans", "zh-Hant",
        "ko-KR"}},
      {"nothing supported", "ja", {}, {"en-US"}, {}},
      // yue codes are passed over in the partial match.
      {"partial match skips yue", "yu", {"yue-Hans", "en-US"}, {}, {"en-US"}},
      {"case differences only for our own codes", "EN-us", {"EN-US", "en-us"}, {}, {}},
      // nlx has no base of ours; its first two letters find nl-NL, which is ours.
      {"partial match to our own code", "nlx", {"nl-NL"}, {}, {"nl-NL"}},
      {"duplicates collapse", "en", {"en-US"}, {"en-GB", "en-US"}, {"en-US"}},
  };
  for (auto& c : cases)
    EXPECT_EQ(languageOrder(c.prefer, c.supported, c.preferred), c.order) << c.name;
}

TEST(EastAsian, Table) {
  const List chineseFirst{"en-US", "zh-Hant", "ja-JP"};
  const List noEastAsian{"en-US", "fr-FR"};
  const std::string tenWords = "one two three four five six seven eight nine ten ";
  std::string sevenAccentedWords;
  for (int i = 0; i < 7; ++i) sevenAccentedWords += "e\u0301te\u0301 ";
  const std::string thirteenWords = tenWords + "eleven twelve thirteen ";
  struct Case {
    const char* name;
    std::string text;
    List order;
    std::optional<std::string> expected;
  } cases[] = {
      {"empty", "", appLanguages, std::nullopt},
      {"three Han characters", "漢字語", appLanguages, std::nullopt},
      {"ten words and three Han", tenWords + "漢字語", appLanguages, std::nullopt},
      // 4 is not less than (4 + 10) x 0.25 = 3.5
      {"ten words and four Han", tenWords + "漢字語文", chineseFirst, "zh-Hant"},
      // 4 is less than 17 x 0.25 = 4.25
      {"thirteen words and four Han", thirteenWords + "漢字語文", appLanguages, std::nullopt},
      {"Han only, order without East Asian codes", "漢字語文", noEastAsian, "zh-Hans"},
      {"Han only with the app order", "漢字語文", appLanguages, "ja-JP"},
      {"Hangul and Han", "한국어漢字語文字詞", appLanguages, "ko-KR"},  // 3 >= 6 / 2
      // 2 Hangul, 6 Han, no kana: step 7 decides.
      {"too little Hangul", "한국漢字語文字詞", chineseFirst, "zh-Hant"},
      {"kana", "ひらがなカタカナ", appLanguages, "ja-JP"},
      {"kana beats Hangul", "ひらがな한국", appLanguages, "ja-JP"},
      // Digits, punctuation and accented Latin letters with combining marks.
      // Seven words of two letters with combining accents each: counted by
      // code points they would be fourteen, and 4 < 18 x 0.25.
      {"combining marks stay inside words", sevenAccentedWords + "漢字語文", appLanguages, "ja-JP"},
      {"digits only separate", "1234 漢字語文", appLanguages, "ja-JP"},
      // The counted blocks, not the Unicode scripts: the prolonged sound mark
      // is kana, while half-width katakana and the iteration mark are not
      // counted, so neither can make Han text Japanese.
      {"the prolonged sound mark is kana", "漢字語ー", chineseFirst, "ja-JP"},
      {"half-width katakana are not counted", "漢字語文ｶﾀｶﾅ", chineseFirst, "zh-Hant"},
      {"the iteration mark is not counted", "漢々字語", appLanguages, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(eastAsian(c.text, c.order), c.expected) << c.name;
}

TEST(SecondPassWins, SevenTenths) {
  EXPECT_TRUE(secondPassWins(100, 70));
  EXPECT_FALSE(secondPassWins(100, 69));
  EXPECT_TRUE(secondPassWins(100, 100));
  EXPECT_TRUE(secondPassWins(100, 150));
  EXPECT_TRUE(secondPassWins(9, 6));  // 63 / 10 rounds down to 6
  EXPECT_FALSE(secondPassWins(9, 5));
  EXPECT_TRUE(secondPassWins(0, 0));
}

}  // namespace
}  // namespace ocr
