#include "platform/text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace platform::text {
namespace {

// Creating a break iterator loads rule data; each thread keeps its own, since
// an iterator is not safe to share.
// ICU fails to create one only when its data is missing or memory is out; the
// callers then fall back to treating each code point as a character.
icu::BreakIterator* characterIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  return iterator.get();
}

// The thread's character iterator set on `s` for the length of one call, or
// none. Detached before the text is closed, so that the kept iterator never
// points at freed memory.
class Characters {
 public:
  explicit Characters(std::string_view s) : iterator_(characterIterator()) {
    if (iterator_ == nullptr) return;
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_SUCCESS(status)) iterator_->setText(text_, status);
    if (U_FAILURE(status)) release();
  }
  ~Characters() { release(); }
  Characters(const Characters&) = delete;
  Characters& operator=(const Characters&) = delete;

  // Null when ICU could not be used.
  icu::BreakIterator* get() const { return text_ == nullptr ? nullptr : iterator_; }

 private:
  void release() {
    if (text_ == nullptr) return;
    if (iterator_ != nullptr) iterator_->setText(icu::UnicodeString());
    utext_close(text_);
    text_ = nullptr;
  }

  icu::BreakIterator* iterator_;
  UText* text_ = nullptr;
};

// Byte offset of the next code point after `offset`, for the fallback.
std::size_t nextCodePoint(std::string_view s, std::size_t offset) {
  auto i = static_cast<int32_t>(offset);
  U8_FWD_1(s.data(), i, static_cast<int32_t>(s.size()));
  return static_cast<std::size_t>(i);
}

// Byte offset in `s` after its first `n` characters, or s.size().
std::size_t offsetAfter(std::string_view s, std::size_t n) {
  if (n == 0 || s.empty()) return 0;
  Characters characters(s);
  icu::BreakIterator* it = characters.get();
  std::size_t offset = 0;
  if (it == nullptr) {
    for (std::size_t i = 0; i < n && offset < s.size(); ++i) offset = nextCodePoint(s, offset);
    return offset;
  }
  int32_t pos = it->first();
  for (std::size_t i = 0; i < n; ++i) {
    pos = it->next();
    if (pos == icu::BreakIterator::DONE) return s.size();
    offset = static_cast<std::size_t>(pos);
  }
  return offset;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  Characters characters(s);
  std::size_t count = 0;
  icu::BreakIterator* it = characters.get();
  if (it == nullptr) {
    for (std::size_t offset = 0; offset < s.size(); offset = nextCodePoint(s, offset)) ++count;
    return count;
  }
  it->first();
  while (it->next() != icu::BreakIterator::DONE) ++count;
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

std::string fromCodePoints(std::u32string_view points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) {
    bool scalar = c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
    UChar32 point = scalar ? static_cast<UChar32>(c) : 0xFFFD;
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, point);
    out.append(bytes, static_cast<std::size_t>(length));
  }
  return out;
}

EastAsianScript eastAsianScript(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  if (U_FAILURE(status)) return EastAsianScript::none;
  switch (script) {
    case USCRIPT_HAN:
      return EastAsianScript::han;
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_KATAKANA_OR_HIRAGANA:
      return EastAsianScript::kana;
    case USCRIPT_HANGUL:
      return EastAsianScript::hangul;
    default:
      return EastAsianScript::none;
  }
}

bool isSetWithoutBlanks(char32_t c) {
  EastAsianScript script = eastAsianScript(c);
  if (script == EastAsianScript::han || script == EastAsianScript::kana) return true;
  if (script == EastAsianScript::hangul) return false;
  auto width = static_cast<UEastAsianWidth>(
      u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH));
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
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
  // ASCII text lowercases to ASCII, letter by letter, in every locale's root
  // rules; most text passed here (header names, tags, words) is ASCII, and
  // ICU's round trip through UTF-16 costs far more than the mapping.
  if (std::all_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
  }
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool lowercasesTo(std::string_view s, std::string_view key) {
  const auto length = static_cast<int32_t>(s.size());
  std::size_t count = 0;
  bool ascii = true;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s.data(), i, length, c);
    // Each character lower-cases to one character or more, so a text of more
    // characters than the key cannot give it. The one character whose full
    // lower case is not its simple one (U+0130) has an ASCII simple one, so
    // a character whose simple lower case is not ASCII rules the key out.
    if (++count > key.size() || c < 0 || (c >= 0x80 && u_tolower(c) >= 0x80)) return false;
    ascii = ascii && c < 0x80;
  }
  if (ascii) return equalsIgnoringAsciiCase(s, key);
  return lowercased(s) == key;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  icu::UnicodeString ua =
      icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  icu::UnicodeString ub =
      icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

std::string validText(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  int32_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithIgnoringAsciiCase(a, b);
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
  }
  return true;
}

bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (startsWithIgnoringAsciiCase(text.substr(i), part)) return true;
  }
  return false;
}

std::string withLoneCarriageReturnsAsLineFeeds(std::string bytes) {
  for (std::size_t i = bytes.find('\r'); i != std::string::npos; i = bytes.find('\r', i + 1)) {
    if (i + 1 == bytes.size() || bytes[i + 1] != '\n') bytes[i] = '\n';
  }
  return bytes;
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
