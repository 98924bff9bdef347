/*
 * Splits transcripts into comparable words and counts the fewest word edits between two of them,
 * keeping a single row of the edit-distance table.
 */
#include "platform/testing/word_errors.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace testing_support {

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, which would otherwise never be pushed.
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(std::exchange(word, ""));
    }
  }
  return words;
}

std::size_t wordErrors(const std::vector<std::string>& reference,
                       const std::vector<std::string>& hypothesis) {
  // row[j] is the distance from the reference words handled so far to the first j hypothesis
  // words; with none handled, that is j insertions.
  std::vector<std::size_t> row(hypothesis.size() + 1);
  for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    std::size_t diagonal = std::exchange(row[0], i);
    for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
      std::size_t above = row[j];
      // The choices are a deletion, an insertion, and a match or substitution. For "a b" against
      // "a c" the row goes from 0 1 2 to 1 0 1 and then 2 1 1, so the result is 1.
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
      // The old row[j] is the diagonal neighbour of the next column, and has just been
      // overwritten.
      diagonal = above;
    }
  }
  return row[hypothesis.size()];
}

}  // namespace testing_support
