#pragma once
// How plausible a reading's text is in the language it was read in: the
// evidence that decides between readings of a page in different languages
// and scripts, together with the recogniser's confidence. Latin-script words
// are looked up in Hunspell's dictionaries; Chinese, Japanese and Korean
// characters in tables of how common they and their pairs are.

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/text_recognition/character_tables.h"
#include "platform/text_recognition/language_data.h"
#include "platform/text_recognition/reading.h"

namespace platform::text_recognition {

// A reading of text, weighed.
struct Judgement {
  double characters = 0; // all but blanks
  double letters = 0;    // letters in words of three and more, East Asian characters
  double plausible = 0;  // of those, in words or sequences that the language has
  double support = 0;    // plausible letters, each weighted by its line's confidence (0 to 1)
  // False where the language has no word list or table: only the
  // recogniser's confidence speaks for the reading.
  bool known = true;

  // The share of the reading that the language and the recogniser vouch
  // for together: signs, digits and loose letters count against it, as a
  // reading of shapes that are no text is mostly made of them.
  double share() const {
    const double all = std::max(characters, letters);
    return all > 0 ? support / all : 0;
  }
  // A reading that holds text of its language, rather than shapes of
  // another script or texture read as letters.
  bool plausibleText() const;
};

// Judgements of readings with the word lists and tables that a document's
// pages need, each loaded on first use and kept for the next pages.
class Plausibility {
 public:
  // The reading in `language` weighed line by line.
  Judgement judge(const Pass& pass, const LanguageData& language);
  // One text read with `confidence` (0 to 100).
  Judgement judge(std::string_view text, int confidence, const LanguageData& language);

 private:
  struct Table {
    std::unordered_set<char32_t> common;
    std::unordered_set<std::uint64_t> pairs;
  };
  Hunspell* dictionary(const LanguageData& language);
  const Table& table(const CharacterTable& source);
  void weigh(std::string_view text, double confidence, const LanguageData& language,
             Judgement& judgement);

  std::map<std::string_view, std::unique_ptr<Hunspell>> dictionaries_;  // null: none installed
  std::map<const CharacterTable*, Table> tables_;
};

}  // namespace platform::text_recognition
