#include "platform/text_recognition/plausibility.h"

#include <gtest/gtest.h>

namespace platform::text_recognition {
namespace {

// Readings as the recogniser gives them, judged in the language they were
// read in: real text of the language holds, shapes of another script read
// as letters do not, at the confidence such readings come with.
TEST(Plausibility, TellsTextFromShapesReadAsText) {
  struct Case {
    const char* name;
    std::string text;
    int confidence;
    const char* language;
    bool plausible;
  } cases[] = {
      {"an English title", "Security Handler", 90, "en-US", true},
      {"an English card", "Jane Miller\nSenior Engineer\njane@example.com", 80, "en-US", true},
      {"German with its umlauts", "Größe und Übung für Jäger", 85, "de-DE", true},
      // Read with English data the accents go; the words still show.
      {"Portuguese without accents", "Acao e coracao do pais", 80, "pt-BR", true},
      {"Portuguese with the wrong accents", "Açào e coraçäo do país", 80, "pt-BR", true},
      {"French in an English dictionary", "Élève à l'école française", 85, "en-US", false},
      {"Chinese glyphs read as capitals", "TIRR\nEX iS\nMHZ", 80, "en-US", false},
      {"texture read as letters", "ee oe 0 eee oe oo je oe Re SS oe ee ee", 40, "en-US", false},
      {"Japanese", "東京の天気は晴れです", 90, "ja-JP", true},
      {"katakana", "ラーメンを食べました", 90, "ja-JP", true},
      {"Latin letters read as single kana", "ロ\nエ\nト\nニ\nの\nで", 70, "ja-JP", false},
      {"Chinese", "北京的天气很好", 90, "zh-Hans", true},
      {"Korean", "서울의 날씨가 좋습니다", 90, "ko-KR", true},
      {"loose Hangul letters", "ㅁㅇㅁ4ㅅ ㄷ10 ㅁ", 70, "ko-KR", false},
      {"Korean read unsure", "서울의 날씨가 좋습니다", 20, "ko-KR", false},
      {"nothing", "", 90, "en-US", false},
  };
  Plausibility plausibility;
  for (const auto& c : cases) {
    const LanguageData* language = languageData(c.language);
    ASSERT_NE(language, nullptr);
    Judgement judged = plausibility.judge(c.text, c.confidence, *language);
    EXPECT_TRUE(judged.known) << c.name;
    EXPECT_EQ(judged.plausibleText(), c.plausible)
        << c.name << ": share " << judged.share() << " of " << judged.letters << " letters";
  }
}

// A language without a word list leaves the judgement to confidence.
TEST(Plausibility, LanguagesWithoutWordListsAreNotJudged) {
  Plausibility plausibility;
  Judgement judged = plausibility.judge("Привет мир", 90, *languageData("ru-RU"));
  EXPECT_FALSE(judged.known);
}

}  // namespace
}  // namespace platform::text_recognition
