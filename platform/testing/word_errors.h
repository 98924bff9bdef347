#pragma once
// Word error counts for the tests of speech recognition.

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// The words of a transcript, lower case, without punctuation (an apostrophe
// stays inside its word).
std::vector<std::string> wordsOf(const std::string& text);

// Substitutions, insertions and deletions that turn `reference` into `hypothesis`.
std::size_t wordErrors(const std::vector<std::string>& reference,
                       const std::vector<std::string>& hypothesis);

}  // namespace testing_support
