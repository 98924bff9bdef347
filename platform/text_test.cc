/*
 * Checks the text helpers on small tables of strings: counting and cutting by visible character,
 * conversion between UTF-8 and code points, script and letter classes, case, trimming, and the
 * repair of invalid bytes and line ends. Table rows are checked with EXPECT, so a wrong row is
 * reported with its text or name and the rest still run. The tests share no state and need no
 * order. Some tie two helpers together, so a change to one can fail the test of the other.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// Prefix and rest taken at the same count join to the whole string. A count past the end takes
// everything and leaves an empty rest, and CR LF is never split: two characters of "a\r\nb" are
// three bytes.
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

// Letters without case count too, such as ideographs and single Hangul letters.
TEST(Text, Alphabetic) {
  EXPECT_TRUE(isAlphabetic(U'a'));
  EXPECT_TRUE(isAlphabetic(U'é'));
  EXPECT_TRUE(isAlphabetic(U'日'));
  EXPECT_TRUE(isAlphabetic(U'ㄱ'));
  EXPECT_FALSE(isAlphabetic(U'1'));
  EXPECT_FALSE(isAlphabetic(U' '));
  EXPECT_FALSE(isAlphabetic(U'!'));
}

TEST(Text, FromCodePointsIsTheInverseOfCodePoints) {
  for (const char* s :
       {"", "plain", "école", "日本語のテキスト", "한국어", "\U0001F600 \U00020000"})
    EXPECT_EQ(fromCodePoints(codePoints(s)), s) << s;
  EXPECT_EQ(fromCodePoints(std::u32string{U'a', 0xD800, U'b'}), "a\uFFFDb");  // a lone surrogate
  // One past the last code point, U+10FFFF, so UTF-8 has no encoding for it.
  EXPECT_EQ(fromCodePoints(std::u32string(1, char32_t{0x110000})), "\uFFFD");
}

// The two answers are independent: the long vowel mark has no script of its own yet is set without
// blanks, while Hangul has a script but is written with blanks. The recogniser drops blanks
// between characters of the second kind, so a true for Hangul would run Korean words together.
TEST(Text, EastAsianScripts) {
  struct Case {
    char32_t c;
    EastAsianScript script;
    bool withoutBlanks;
  } cases[] = {
      {U'日', EastAsianScript::han, true},
      {U'々', EastAsianScript::han, true},          // the iteration mark is Han
      {U'\U00020000', EastAsianScript::han, true},  // extension B
      {U'の', EastAsianScript::kana, true},
      {U'カ', EastAsianScript::kana, true},
      {U'ｶ', EastAsianScript::kana, true},   // half-width katakana
      {U'ー', EastAsianScript::none, true},  // shared by hiragana and katakana
      {U'。', EastAsianScript::none, true},
      {U'（', EastAsianScript::none, true},  // full-width parenthesis
      {U'한', EastAsianScript::hangul, false},
      {U'ㄱ', EastAsianScript::hangul, false},
      {U'a', EastAsianScript::none, false},
      {U'Ａ', EastAsianScript::none, true},  // a full-width letter
      {U' ', EastAsianScript::none, false},
  };
  for (auto& c : cases) {
    // Cast to a number because C++20 streams refuse char32_t.
    EXPECT_EQ(eastAsianScript(c.c), c.script) << std::uint32_t(c.c);
    EXPECT_EQ(isSetWithoutBlanks(c.c), c.withoutBlanks) << std::uint32_t(c.c);
  }
}

TEST(Text, CaseMappingAndComparison) {
  EXPECT_EQ(lowercased("HeLLo ÉCOLE İ"), "hello école i\u0307");
  EXPECT_TRUE(equalsIgnoringCase("Bearer", "bEARER"));
  // Needs more than lower-casing, which gives "strasse" on one side and leaves "straße" on the
  // other.
  EXPECT_TRUE(equalsIgnoringCase("STRASSE", "straße"));
  EXPECT_FALSE(equalsIgnoringCase("Bearer", "Bearer "));
}

// The quick answer is the full mapping's answer, wherever the shortcuts
// apply: ASCII, too many characters, a non-ASCII lower case, and the two
// characters whose lower case is ASCII or starts with it.
TEST(Text, LowercasesToAgreesWithTheFullMapping) {
  struct Case {
    std::string text, key;
    bool expected;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"CONTENT-LENGTH", "content-length", true},
      {"Content-Length ", "content-length", false},
      {"Cont\u00c9nt-Length", "content-length", false},
      {"\u212Aey", "key", true},  // the Kelvin sign lower-cases to k
      {"\u0130d", "id", false},   // the dotted capital I lower-cases to i and a dot
      {"\u03a3", "s", false},
      {"", "", true},
      {"ab", "abc", false},
      {"abcd", "abc", false},
      {"\xff", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowercasesTo(c.text, c.key), c.expected) << c.text;
    // The row with the invalid byte checks lowercasesTo alone.
    if (isValidUtf8(c.text)) {
      EXPECT_EQ(lowercased(c.text) == c.key, c.expected) << c.text;
    }
  }
}

// The plain whitespace set stops at line ends, so "\n a \n" keeps even its inner blanks. It does
// take the no-break, ideographic and em spaces; U+2028 goes only with the newline set.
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
  // The replaced result cannot show this, since valid text may itself hold U+FFFD.
  EXPECT_FALSE(isValidUtf8("a\xFF"));
  EXPECT_TRUE(isValidUtf8("aé🇫🇷"));
}

TEST(ValidText, ReplacesOnlyTheBytesThatAreNotUtf8) {
  // The literal with two stray bytes is split before "b" because a hex escape would take that
  // letter as another digit. The NUL case gives its length, or the string would end at the NUL.
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"valid text is kept", "Caf\xC3\xA9 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
       "Caf\xC3\xA9 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
      {"a Latin-1 byte in a file name", "Ren\xE9.vcf", "Ren\xEF\xBF\xBD.vcf"},
      {"two stray bytes, each replaced",
       "a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"a sequence cut short is one replacement", "x\xE2\x82", "x\xEF\xBF\xBD"},
      {"a surrogate encoded in UTF-8", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a NUL byte is valid text", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // E2 82 is a proper start of a three-byte sequence and gives one mark. After ED only 80 to 9F
    // may follow, so in ED A0 80 no byte belongs to another and each gives its own.
    EXPECT_EQ(validText(c.bytes), c.text);
    EXPECT_TRUE(isValidUtf8(validText(c.bytes)));
  }
}

// '@' (0x40) and '`' (0x60) differ by the same bit as 'A' and 'a', so a fold that flips that bit
// without checking for a letter would make them equal.
TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equalsIgnoringAsciiCase("Content-LENGTH", "content-length"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("content-length", "content-lengt"));
  // Non-ASCII letters are compared as bytes: É is not é here.
  EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
  // '@' and '`' sit next to the letters in ASCII and must not fold onto them.
  EXPECT_FALSE(equalsIgnoringAsciiCase("@", "`"));
  EXPECT_TRUE(startsWithIgnoringAsciiCase("END:VCARD\r", "end:vcard"));
  // A text shorter than the prefix does not match, even where all of it agrees.
  EXPECT_FALSE(startsWithIgnoringAsciiCase("END", "END:VCARD"));
  EXPECT_TRUE(
      containsIgnoringAsciiCase("ENCODING=Quoted-Printable;CHARSET=UTF-8", "QUOTED-PRINTABLE"));
  EXPECT_FALSE(containsIgnoringAsciiCase("ENCODING=BASE64", "QUOTED-PRINTABLE"));
  EXPECT_TRUE(containsIgnoringAsciiCase("anything", ""));
}

// Each replacement is one byte for one, so the length stays. In "A\r\r\nB" the first CR is
// followed by another CR and changes, the second by LF and stays. A CR after an LF, or at the very
// end, is also alone.
TEST(LineEnds, OnlyACarriageReturnWithoutLineFeedBecomesALineFeed) {
  const std::pair<std::string, std::string> cases[] = {
      {"BEGIN:VCARD\rFN:Ann\rEND:VCARD\r", "BEGIN:VCARD\nFN:Ann\nEND:VCARD\n"},
      {"A\r\nB\r\n", "A\r\nB\r\n"},  // CRLF stays as it is
      {"A\r\r\nB", "A\n\r\nB"},      // a CR before a CRLF is a line end of its own
      {"A\n\rB\r", "A\n\nB\n"},
      {"", ""},
      {"\r", "\n"},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(withLoneCarriageReturnsAsLineFeeds(bytes), expected) << bytes;
  }
}

}  // namespace
