/*
 * Checks where the last cluster starts in texts whose last cluster is one byte, several bytes or
 * several code points long, and holds each result against counting from the front.
 */
#include "platform/grapheme/last_character.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace platform::grapheme {
namespace {

// Regional indicators pair up from the front: of three, at four bytes each, the first two make a
// flag and the third starts alone at byte 8.
TEST(LastCharacter, StartsWhereTheLastClusterStarts) {
  struct Case {
    const char* name;
    std::string text;
    // Counts bytes, not characters: the accented e of "Cafe" starts at 3 and takes three bytes.
    std::size_t start;
  } cases[] = {
      {"empty", "", 0},
      {"one letter", "a", 0},
      {"letters", "abc", 2},
      {"a combining accent", "Cafe\xCC\x81", 3},
      {"a flag", "x\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1},
      {"three regional indicators", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAB", 8},
      {"CR LF", "a\r\n", 1},
      {"an emoji with a skin tone", "hi \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD", 3},
      {"a family joined by ZWJ", "a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lastCharacterStart(c.text), c.start);
    // It agrees with counting from the front.
    if (!c.text.empty()) {
      EXPECT_EQ(text::dropCharacters(c.text, text::characterCount(c.text) - 1),
                c.text.substr(c.start));
    }
  }
}

}  // namespace
}  // namespace platform::grapheme
