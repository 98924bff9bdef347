#pragma once
// Which Tesseract language data stands behind each recognition language, and
// how the languages of one script are told apart by their words.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text_recognition {

enum class Script { latin, cyrillic, han, japanese, hangul, thai, arabic };

struct LanguageData {
  std::string_view code;  // "en-US"
  // Tesseract's data names, joined by "+" where one set alone does not read
  // the repertoire of the language's writing: Japanese is written with the
  // full Han repertoire, simplified forms included, which "jpn" alone reads
  // poorly.
  std::string_view dataName;  // "eng", "jpn+chi_sim"
  Script script;
  // Hunspell's dictionary of the language ("en_US", "fr"), for a
  // Latin-script one that Debian packages; empty for the others.
  std::string_view dictionaryName = {};
};

// The row for `code` (compared ignoring ASCII case), or none.
const LanguageData* languageData(std::string_view code);

// Every row, in the fixed order of the supported list.
const std::vector<LanguageData>& allLanguageData();

// The folder of the installed language data: TESSDATA_PREFIX, or Debian's.
std::string dataFolder();

// True when the data of every name in `dataName` ("jpn+chi_sim") is installed.
bool installed(std::string_view dataName);

// The script that Tesseract's orientation and script detection names, or none.
std::optional<Script> scriptNamed(std::string_view osdName);

// The words of `text` (runs of anything but blanks and ASCII punctuation),
// and how many of them are common short words of one of `candidates`.
struct WordCount {
  int words = 0;
  int common = 0;
};
WordCount countWords(std::string_view text, const std::vector<std::string_view>& candidates);

// Of `candidates` (codes of Latin-script languages, the most preferred first),
// the one whose common short words `text` uses most; the first candidate
// unless another is clearly ahead.
std::string_view likeliestLatinLanguage(std::string_view text,
                                        const std::vector<std::string_view>& candidates);

}  // namespace platform::text_recognition
