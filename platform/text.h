#pragma once
// Unicode text operations on UTF-8 strings, backed by ICU.
//
// "Characters" here are extended grapheme clusters (user-perceived
// characters): a flag, an emoji with modifiers, a letter with combining
// accents and CR LF each count as one. Cuts fall on cluster boundaries only.
// Input that is not valid UTF-8 is treated with ICU's replacement rules;
// callers that must refuse it check isValidUtf8() first.
//
// All functions are thread-safe.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

bool isValidUtf8(std::string_view s);

// Number of extended grapheme clusters in `s`.
std::size_t characterCount(std::string_view s);

// The first `n` characters of `s` (all of it when it has fewer).
std::string prefixCharacters(std::string_view s, std::size_t n);

// `s` without its first `n` characters (empty when it has no more).
std::string dropCharacters(std::string_view s, std::size_t n);

// The Unicode Alphabetic property of one code point.
bool isAlphabetic(char32_t c);

// Decodes `s` into code points; an invalid sequence becomes U+FFFD.
std::u32string codePoints(std::string_view s);

// Encodes code points as UTF-8; a value that is no Unicode scalar value
// (a surrogate, or beyond U+10FFFF) becomes U+FFFD.
std::string fromCodePoints(std::u32string_view points);

// The East Asian script of one code point by its Unicode Script property:
// Han ideographs, Hiragana and Katakana (kana), Hangul. Marks and
// punctuation that several scripts share (the prolonged sound mark, the
// ideographic full stop) belong to none of them.
enum class EastAsianScript { none, han, kana, hangul };
EastAsianScript eastAsianScript(char32_t c);

// True for a code point that East Asian typesetting sets without blanks
// around it: the Han and kana scripts, and the wide and full-width
// punctuation, letters and forms of the East Asian Width property. Hangul is
// left out, since Korean separates its words with blanks.
bool isSetWithoutBlanks(char32_t c);

// Full, locale-independent lower-case mapping.
std::string lowercased(std::string_view s);

// Whether lowercased(s) == key, for a key of ASCII lower-case letters and
// signs; the full mapping is computed only where it could give the key, so
// the cost stays that of a byte scan for any text. `s` must be UTF-8.
bool lowercasesTo(std::string_view s, std::string_view key);

// Equality under full Unicode case folding.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// `bytes` as valid UTF-8: each maximal ill-formed subsequence becomes U+FFFD,
// for names and other outside bytes that must go into a document.
std::string validText(std::string_view bytes);

// Comparisons that fold only A-Z onto a-z: for protocol words, header
// names and file extensions, never for the user's text.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);
bool containsIgnoringAsciiCase(std::string_view text, std::string_view part);

// `bytes` with each CR that no LF follows made a LF: the line ends of files
// that old Macintosh programs wrote, for the line-based readers of cards and
// calendars.
std::string withLoneCarriageReturnsAsLineFeeds(std::string bytes);

enum class TrimSet {
  whitespace,             // space separators (Zs) and tab
  whitespaceAndNewlines,  // the above, plus U+000A-U+000D, U+0085, U+2028, U+2029
};

// `s` without the leading and trailing code points of `set`.
std::string trimmed(std::string_view s, TrimSet set);

}  // namespace platform::text
