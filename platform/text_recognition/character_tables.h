#pragma once
// How common Chinese, Japanese and Korean characters are: for each language
// the characters that make up nearly all of its words, and the pairs that
// its words often hold, as UTF-8 (pairs two characters each). Derived from
// the word lists of Tesseract's language data by derive_character_tables.

#include <string_view>

namespace platform::text_recognition {

struct CharacterTable {
  std::string_view common;
  std::string_view pairs;  // empty where the word lists give no frequency of pairs
};

extern const CharacterTable japaneseCharacters;
extern const CharacterTable simplifiedChineseCharacters;
extern const CharacterTable traditionalChineseCharacters;
extern const CharacterTable koreanCharacters;

}  // namespace platform::text_recognition
