#pragma once
// Where the last user-perceived character of a text begins, found from the
// end, so that the cost does not grow with the length of the text. Backed by
// ICU's character break rules, the same ones as platform/text.h.

#include <cstddef>
#include <string_view>

namespace platform::grapheme {

// The byte offset in `s` at which its last extended grapheme cluster begins;
// 0 for the empty text. Thread-safe.
std::size_t lastCharacterStart(std::string_view s);

}  // namespace platform::grapheme
