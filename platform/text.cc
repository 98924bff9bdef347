#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace platform::text {
namespace {

// Creating a break iterator loads rule data; each thread keeps its own, since
// an iterator is not safe to share.
icu::BreakIterator& characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  return *iterator;
}

// Byte offset in `s` after its first `n` characters, or s.size().
std::size_t offsetAfter(std::string_view s, std::size_t n) {
  if (n == 0 || s.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return s.size();
  icu::BreakIterator& it = characterIterator();
  it.setText(ut, status);
  std::size_t offset = s.size();
  int32_t pos = it.first();
  for (std::size_t i = 0; i < n; ++i) {
    pos = it.next();
    if (pos == icu::BreakIterator::DONE) break;
    offset = static_cast<std::size_t>(pos);
  }
  if (pos == icu::BreakIterator::DONE) offset = s.size();
  // Detach before closing, so the cached iterator never points at freed text.
  it.setText(icu::UnicodeString());
  utext_close(ut);
  return offset;
}

bool isNewline(UChar32 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool inSet(UChar32 c, TrimSet set) {
  if (c == '\t' || u_charType(c) == U_SPACE_SEPARATOR) return true;
  return set == TrimSet::whitespaceAndNewlines && isNewline(c);
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(s.size());
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t characterCount(std::string_view s) {
  if (s.empty()) return 0;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return 0;
  icu::BreakIterator& it = characterIterator();
  it.setText(ut, status);
  std::size_t count = 0;
  it.first();
  while (it.next() != icu::BreakIterator::DONE) ++count;
  it.setText(icu::UnicodeString());
  utext_close(ut);
  return count;
}

std::string prefixCharacters(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, offsetAfter(s, n)));
}

std::string dropCharacters(std::string_view s, std::size_t n) {
  return std::string(s.substr(offsetAfter(s, n)));
}

bool isAlphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

std::u32string codePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(s.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(s.data(), i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string lowercased(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  icu::UnicodeString ua =
      icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString ub =
      icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

std::string trimmed(std::string_view s, TrimSet set) {
  const auto length = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s.data(), next, length, c);
    if (c < 0 || !inSet(c, set)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s.data(), 0, prev, c);
    if (c < 0 || !inSet(c, set)) break;
    end = prev;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace platform::text
