#include "platform/grapheme/last_character.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace platform::grapheme {
namespace {

// Creating an iterator loads rule data, and one is not safe to share, so
// each thread keeps its own.
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  return iterator.get();
}

}  // namespace

std::size_t lastCharacterStart(std::string_view s) {
  if (s.empty()) return 0;
  icu::BreakIterator* it = characterIterator();
  if (it == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return 0;
  it->setText(text, status);
  std::size_t start = 0;
  if (U_SUCCESS(status)) {
    it->last();
    int32_t before = it->previous();
    start = before == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(before);
  }
  // Detached before the text goes, so that the kept iterator never points at freed memory.
  it->setText(icu::UnicodeString());
  utext_close(text);
  return start;
}

}  // namespace platform::grapheme
