/*
 * Turns the text of a preference file into a map of typed values and answers lookups by name and
 * kind. Preferences::read drives a Reader in a loop: it asks for one statement, stores the pair
 * when the whole statement parsed, and otherwise has the reader skip ahead before trying again.
 * The reader's methods share one position in the text, so a failed step leaves it at the point
 * reached and recovery starts from there. Lookups give nothing for a missing name and for a value
 * of another kind alike; no kind is converted to another.
 */
#include "platform/stores/thunderbird/preferences.h"

#include <cstddef>
#include <limits>

namespace platform::stores::thunderbird {
namespace {

// One pass over a file's bytes. Each step either reads what it expects and
// moves on, or returns false and leaves the statement to be passed over.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() {
    skipBlanks();
    return at_ >= text_.size();
  }

  // Reads `name` ( string , value [, attribute]* ) ;
  bool statement(std::string& name, PreferenceValue& value) {
    std::string keyword;
    // A word is the longest run of letters and underscores, so "user_prefs" does not pass for
    // "user_pref".
    if (!word(keyword) || (keyword != "user_pref" && keyword != "pref" && keyword != "sticky_pref"))
      return false;
    // The calls run left to right and stop at the first failure. By then name and value may
    // already be filled, so the caller may use them only when the whole statement returns true.
    if (!symbol('(') || !string(name) || !symbol(',') || !preferenceValue(value)) return false;
    // Attributes are checked but not kept: a locked value is stored like an ordinary one.
    while (peek(',')) {
      ++at_;
      std::string attribute;
      if (!word(attribute) || (attribute != "locked" && attribute != "sticky")) return false;
    }
    return symbol(')') && symbol(';');
  }

  // Past the next ";" or line end, where the next statement may begin:
  // Thunderbird writes one statement a line, its strings' line ends escaped.
  void recover() {
    // Starts where the failed step stopped and moves at least one byte unless the text is used up,
    // so the loop in read ends on any input.
    auto end = text_.find_first_of(";\n", at_);
    at_ = end == std::string_view::npos ? text_.size() : end + 1;
  }

 private:
  void skipBlanks() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++at_;
      } else if (c == '#' || text_.substr(at_, 2) == "//") {
        auto end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(at_, 2) == "/*") {
        // The search begins after the two opening bytes, so that their star cannot also serve as
        // the closing one. An unclosed comment takes the rest of the text.
        auto end = text_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  // Skips blanks even when the answer is false, which lets blanks and comments stand before a
  // symbol.
  bool peek(char c) {
    skipBlanks();
    return at_ < text_.size() && text_[at_] == c;
  }

  bool symbol(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }

  bool word(std::string& out) {
    skipBlanks();
    std::size_t start = at_;
    while (at_ < text_.size() && ((text_[at_] >= 'a' && text_[at_] <= 'z') ||
                                  (text_[at_] >= 'A' && text_[at_] <= 'Z') || text_[at_] == '_')) {
      ++at_;
    }
    out.assign(text_.substr(start, at_ - start));
    return !out.empty();
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Moves on only once all the digits are valid; after a failure out may hold part of a number.
  // The subtraction cannot wrap, since at_ stays within the text's length.
  bool hex(std::size_t digits, std::uint32_t& out) {
    if (text_.size() - at_ < digits) return false;
    out = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      int d = hexDigit(text_[at_ + i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<std::uint32_t>(d);
    }
    at_ += digits;
    return true;
  }

  // For 0xE9 the second branch applies: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
  static void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // \uXXXX, a surrogate pair written as two of them, as JavaScript escapes
  // a character beyond the first plane. A lone surrogate is no character.
  bool unicodeEscape(std::string& out) {
    std::uint32_t unit = 0;
    if (!hex(4, unit) || unit == 0) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t low = 0;
      if (text_.substr(at_, 2) != "\\u") return false;
      at_ += 2;
      if (!hex(4, low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, unit);
    return true;
  }

  // Ends at the same quote that opened it, so the other kind may stand inside unescaped. After a
  // failure out holds the part read so far.
  bool string(std::string& out) {
    skipBlanks();
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
    const char quote = text_[at_++];
    out.clear();
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == quote) return true;
      // As in JavaScript, a string ends on its line; the next line's
      // statement is not taken into it.
      if (c == '\n') {
        // Steps back onto the line end so that recover stops there. Were it consumed, recover
        // would run on into the next line and lose the statement there.
        --at_;
        return false;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      char e = text_[at_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'x': {
          std::uint32_t byte = 0;
          if (!hex(2, byte) || byte == 0) return false;
          // The two digits name a character, not a raw byte: \xE9 adds the two bytes 0xC3 0xA9.
          appendUtf8(out, byte);
          break;
        }
        case 'u':
          if (!unicodeEscape(out)) return false;
          break;
        default:
          // \" \' \\ and any other character stand for themselves.
          out += e;
      }
    }
    return false;
  }

  // Thunderbird's integers are 32 bits wide; a wider one is no value.
  bool integer(std::int64_t& out) {
    skipBlanks();
    bool negative = false;
    if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) {
      negative = text_[at_] == '-';
      ++at_;
    }
    std::size_t start = at_;
    std::int64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_] - '0');
      // Lets 2147483648 through for now, because the sign is applied later and -2147483648 is
      // valid. Checking at each digit also keeps value within 64 bits, however many digits follow.
      if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
      ++at_;
    }
    if (at_ == start) return false;
    if (negative) value = -value;
    // Refuses 2147483648 without a minus sign, the one value that the check in the loop lets
    // through too many.
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
    out = value;
    return true;
  }

  // The first character decides the kind, and a failure inside that kind is final: no other kind
  // is tried.
  bool preferenceValue(PreferenceValue& value) {
    skipBlanks();
    if (at_ >= text_.size()) return false;
    char c = text_[at_];
    if (c == '"' || c == '\'') {
      std::string s;
      if (!string(s)) return false;
      value = std::move(s);
      return true;
    }
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) {
      std::int64_t n = 0;
      if (!integer(n)) return false;
      value = n;
      return true;
    }
    std::string w;
    if (!word(w)) return false;
    if (w == "true" || w == "false") {
      value = w == "true";
      return true;
    }
    return false;
  }

  std::string_view text_;
  // The next byte to read; it may equal text_.size() but not exceed it.
  std::size_t at_ = 0;
};

}  // namespace

void Preferences::read(std::string_view text) {
  Reader reader(text);
  while (!reader.atEnd()) {
    std::string name;
    PreferenceValue value;
    if (reader.statement(name, value)) {
      set(std::move(name), std::move(value));
    } else {
      reader.recover();
    }
  }
}

void Preferences::set(std::string name, PreferenceValue value) {
  values_.insert_or_assign(std::move(name), std::move(value));
}

std::optional<std::string> Preferences::text(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  // get_if gives null when the variant holds another kind, so the string "1" is not found as an
  // integer.
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> Preferences::integer(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  if (auto* n = std::get_if<std::int64_t>(&it->second)) return *n;
  return std::nullopt;
}

std::optional<bool> Preferences::boolean(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  if (auto* b = std::get_if<bool>(&it->second)) return *b;
  return std::nullopt;
}

}  // namespace platform::stores::thunderbird
