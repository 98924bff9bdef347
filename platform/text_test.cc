#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::text;

TEST(Text, CharacterCount) {
  struct Case {
    const char* what;
    std::string s;
    std::size_t count;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "Hello", 5},
      {"a flag is one", "🇫🇷", 1},
      {"two flags", "🇫🇷🇩🇪", 2},
      {"CR LF is one", "a\r\nb", 3},
      {"combining accent joins its letter", "e\u0301t\u00e9", 3},
      {"family emoji with joiners", "👨‍👩‍👧‍👦!", 2},
      {"skin tone modifier", "👍🏽", 1},
      {"Hangul syllables from jamo", "\u1100\u1161\u11A8", 1},
      {"CJK", "日本語", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(characterCount(c.s), c.count) << c.what;
}

TEST(Text, PrefixAndDropCutOnClusterBoundaries) {
  struct Case {
    std::string s;
    std::size_t n;
    std::string prefix, rest;
  } cases[] = {
      {"Hello", 2, "He", "llo"}, {"Hello", 0, "", "Hello"},       {"Hello", 9, "Hello", ""},
      {"🇫🇷x", 1, "🇫🇷", "x"},     {"e\u0301x", 1, "e\u0301", "x"}, {"a\r\nb", 2, "a\r\n", "b"},
      {"", 3, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefixCharacters(c.s, c.n), c.prefix) << c.s << " " << c.n;
    EXPECT_EQ(dropCharacters(c.s, c.n), c.rest) << c.s << " " << c.n;
  }
}

TEST(Text, Alphabetic) {
  EXPECT_TRUE(isAlphabetic(U'a'));
  EXPECT_TRUE(isAlphabetic(U'é'));
  EXPECT_TRUE(isAlphabetic(U'日'));
  EXPECT_TRUE(isAlphabetic(U'ㄱ'));
  EXPECT_FALSE(isAlphabetic(U'1'));
  EXPECT_FALSE(isAlphabetic(U' '));
  EXPECT_FALSE(isAlphabetic(U'!'));
}

TEST(Text, CaseMappingAndComparison) {
  EXPECT_EQ(lowercased("HeLLo ÉCOLE İ"), "hello école i\u0307");
  EXPECT_TRUE(equalsIgnoringCase("Bearer", "bEARER"));
  EXPECT_TRUE(equalsIgnoringCase("STRASSE", "straße"));
  EXPECT_FALSE(equalsIgnoringCase("Bearer", "Bearer "));
}

TEST(Text, Trimming) {
  struct Case {
    std::string s;
    TrimSet set;
    std::string expected;
  } cases[] = {
      {" \t a b \t ", TrimSet::whitespace, "a b"},
      {"\n a \n", TrimSet::whitespace, "\n a \n"},
      {"\n\r\n a \u2028", TrimSet::whitespaceAndNewlines, "a"},
      {"\u00a0\u3000x\u2003", TrimSet::whitespace, "x"},
      {" \t ", TrimSet::whitespace, ""},
      {"", TrimSet::whitespaceAndNewlines, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.s, c.set), c.expected) << c.s;
}

TEST(Text, CodePointsReplaceInvalidBytes) {
  EXPECT_EQ(codePoints("aé"), U"aé");
  EXPECT_EQ(codePoints("a\xFF"), U"a\uFFFD");
  EXPECT_FALSE(isValidUtf8("a\xFF"));
  EXPECT_TRUE(isValidUtf8("aé🇫🇷"));
}

}  // namespace
