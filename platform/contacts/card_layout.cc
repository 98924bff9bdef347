#include "platform/contacts/card_layout.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/text.h"

namespace platform::contacts {
namespace {

// Ends the text: the first line stops any soft-break chain that reaches it
// (it is not empty and does not end in "="), and the second gives the parser
// a line to move on to after the first. Neither has a colon, so neither is a
// property, and no END line follows them, so an unfinished card stays
// unfinished.
constexpr std::string_view closingLines = "END-OF-FILE\r\nEND-OF-FILE\r\n";
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// The parser's test for BEGIN:VCARD and END:VCARD: a case-insensitive prefix.
bool startsWithMarker(std::string_view line, std::string_view marker) {
  return platform::text::startsWithIgnoringAsciiCase(line, marker);
}

bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  });
}

// Lone CRs become line feeds, and byte order marks at line starts go.
std::string normalisedLineEnds(std::string bytes) {
  bytes = platform::text::withLoneCarriageReturnsAsLineFeeds(std::move(bytes));
  if (bytes.find(byteOrderMark) == std::string::npos) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t start = 0; start < bytes.size();) {
    while (std::string_view(bytes).substr(start).starts_with(byteOrderMark)) start += 3;
    std::size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    out.append(bytes, start, end - start);
    start = end;
  }
  return out;
}

struct Span {
  std::size_t offset;
  std::size_t length;
};

// The head of one logical line as the parser's state machine reads it.
struct LineHead {
  std::string identifier;  // lower case, without the group
  bool grouped = false;
  std::size_t nameEnd = std::string::npos;     // the first ";" or ":"
  std::size_t valueStart = std::string::npos;  // after the colon, or npos for no value
  std::string encoding;                        // lower case
  std::vector<std::pair<std::string, std::string>> parameters;  // lower-case keys
};

LineHead readHead(std::string_view line) {
  enum class State { initial, paramKey, paramValue, quotedValue, afterParamValue, value };
  LineHead head;
  State state = State::initial;
  std::string paramKey;
  std::size_t start = 0;
  auto add = [&](std::string key, std::string value) {
    if (key == "encoding") head.encoding = lowered(value);
    head.parameters.emplace_back(std::move(key), std::move(value));
  };
  std::size_t pos = 0;
  for (; pos < line.size(); ++pos) {
    const char ch = line[pos];
    const bool colonOrSemicolon = ch == ';' || ch == ':';
    switch (state) {
      case State::initial:
        if (colonOrSemicolon) {
          head.identifier = lowered(line.substr(start, pos - start));
          head.nameEnd = pos;
          start = pos + 1;
        }
        if (ch == ';') {
          state = State::paramKey;
        } else if (ch == ':') {
          state = State::value;
        } else if (ch == '.') {
          head.grouped = true;
          start = pos + 1;
        }
        break;
      case State::paramKey:
        if (colonOrSemicolon || ch == '=') {
          paramKey = std::string(line.substr(start, pos - start));
          start = pos + 1;
        }
        if (colonOrSemicolon) {
          // A bare 2.1 parameter names an encoding or a type.
          std::string key = lowered(paramKey);
          add(key == "quoted-printable" || key == "base64" ? "encoding" : "type", paramKey);
        }
        if (ch == ';') {
          state = State::paramKey;
        } else if (ch == ':') {
          state = State::value;
        } else if (ch == '=') {
          state = State::paramValue;
        }
        break;
      case State::quotedValue:
        if (ch == '"' || (ch == ',' && lowered(paramKey) == "type")) {
          add(lowered(paramKey), std::string(line.substr(start, pos - start)));
          start = pos + 1;
          if (ch == '"') state = State::afterParamValue;
        }
        break;
      case State::paramValue:
        if (colonOrSemicolon || ch == ',') {
          add(lowered(paramKey), std::string(line.substr(start, pos - start)));
          start = pos + 1;
        }
        [[fallthrough]];
      case State::afterParamValue:
        if (ch == ';') {
          state = State::paramKey;
          start = pos + 1;
        } else if (ch == ':') {
          state = State::value;
        } else if (pos == start && ch == '"') {
          state = State::quotedValue;
          start = pos + 1;
        }
        break;
      case State::value:
        break;
    }
    if (state == State::value) break;
  }
  if (state == State::value) head.valueStart = pos + 1;
  return head;
}

struct Edit {
  std::size_t offset;
  std::size_t length;
  std::string replacement;
};

std::string applied(const std::string& text, std::vector<Edit> edits) {
  if (edits.empty()) return text;
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
  std::string out;
  out.reserve(text.size() + 16 * edits.size());
  std::size_t at = 0;
  for (const auto& edit : edits) {
    if (edit.offset < at) continue;  // never overlaps; kept safe regardless
    out.append(text, at, edit.offset - at);
    out += edit.replacement;
    at = edit.offset + edit.length;
  }
  out.append(text, at, std::string::npos);
  return out;
}

void readBirthday(const LineHead& head, std::string_view line, CardOutline& card) {
  card.omittedYear.reset();
  card.nonGregorianBirthday = false;
  for (const auto& [key, rawValue] : head.parameters) {
    std::string value = rawValue;
    std::erase(value, '"');
    if (key == "x-apple-omit-year") {
      char* stop = nullptr;
      long year = std::strtol(value.c_str(), &stop, 10);
      if (!value.empty() && *stop == '\0' && year >= -9999 && year <= 9999) {
        card.omittedYear = static_cast<int>(year);
      }
    } else if (key == "calscale" && lowered(value) != "gregorian") {
      card.nonGregorianBirthday = true;
    }
  }
  card.birthdayValue = head.valueStart == std::string::npos
                           ? std::string()
                           : std::string(line.substr(head.valueStart));
}

// Walks the text line by line as KContacts' parser does, collecting the
// cards it will return and the edits that prepareCardFile() promises.
class Walk {
 public:
  Walk(const std::string& text, std::string emailTag)
      : text_(text), emailTag_(std::move(emailTag)) {
    for (std::size_t start = 0; start < text_.size();) {
      std::size_t end = text_.find('\n', start);
      if (end == std::string::npos) end = text_.size();
      std::size_t length = end - start;
      if (length > 0 && text_[end - 1] == '\r') --length;
      lines_.push_back({start, length});
      start = end + 1;
    }
  }

  void run() {
    std::size_t i = 0;
    while (i < lines_.size()) {
      std::string_view cur = line(i);
      if (!cur.empty() && (cur.front() == ' ' || cur.front() == '\t')) {
        segments_.push_back({lines_[i].offset + 1, lines_[i].length - 1});
        ++i;
        continue;
      }
      if (isBlank(cur)) {
        ++i;
        continue;
      }
      if (inCard_ && logicalLength() > 0) {
        parseLogicalLine(i);
        if (i >= lines_.size()) break;
        cur = line(i);
      }
      if (startsWithMarker(cur, "begin:vcard")) {
        inCard_ = true;
        card_ = {};
        segments_.clear();
      } else if (startsWithMarker(cur, "end:vcard")) {
        // Outside a card the parser would return an empty one.
        if (inCard_) {
          cards_.push_back(card_);
        } else {
          edits_.push_back({lines_[i].offset, lines_[i].length, ""});
        }
        inCard_ = false;
        card_ = {};
        segments_.clear();
      } else {
        segments_.assign(1, lines_[i]);
      }
      ++i;
    }
  }

  std::vector<CardOutline> cards() && { return std::move(cards_); }
  std::vector<Edit> edits() && { return std::move(edits_); }

 private:
  std::string_view line(std::size_t i) const {
    return std::string_view(text_).substr(lines_[i].offset, lines_[i].length);
  }

  // The byte offsets of the "=" signs that end `piece`, last one last.
  static void appendTrailingEquals(std::size_t offset, std::string_view piece,
                                   std::vector<std::size_t>& run) {
    std::size_t n = 0;
    while (n < piece.size() && piece[piece.size() - 1 - n] == '=') ++n;
    for (std::size_t k = n; k > 0; --k) run.push_back(offset + piece.size() - k);
  }

  // Parses the logical line held in segments_; a quoted-printable soft-break
  // chain moves `cur` on as the parser's does.
  void parseLogicalLine(std::size_t& cur) {
    std::string logical;
    for (const auto& segment : segments_) logical.append(text_, segment.offset, segment.length);
    const LineHead head = readHead(logical);
    noteProperty(head, logical);
    if (head.valueStart == std::string::npos || head.encoding != "quoted-printable") return;
    // The trailing "=" run of the value as it grows: each round of the
    // parser's loop chops the last one and appends the next raw line.
    std::vector<std::size_t> run;
    {
      std::size_t n = 0;
      while (n < logical.size() - head.valueStart && logical[logical.size() - 1 - n] == '=') ++n;
      for (std::size_t k = n; k > 0; --k) run.push_back(offsetInText(logical.size() - k));
    }
    while (!run.empty()) {
      if (cur >= lines_.size()) return;
      std::string_view next = line(cur);
      if (startsWithMarker(next, "begin:vcard") || startsWithMarker(next, "end:vcard")) {
        // Swallowing it would merge two cards or lose one; the value ends here.
        for (std::size_t offset : run) edits_.push_back({offset, 1, ""});
        return;
      }
      run.pop_back();
      // A line of "=" signs only lengthens the run; any other line starts it anew.
      if (next.find_first_not_of('=') != std::string_view::npos) run.clear();
      appendTrailingEquals(lines_[cur].offset, next, run);
      ++cur;
    }
  }

  std::size_t logicalLength() const {
    std::size_t length = 0;
    for (const auto& segment : segments_) length += segment.length;
    return length;
  }

  std::size_t offsetInText(std::size_t logicalIndex) const {
    for (const auto& segment : segments_) {
      if (logicalIndex < segment.length) return segment.offset + logicalIndex;
      logicalIndex -= segment.length;
    }
    return text_.size();
  }

  void noteProperty(const LineHead& head, std::string_view logical) {
    // A rename needs the whole name on the line's first physical line.
    const bool nameOnFirstLine =
        head.nameEnd != std::string::npos && head.nameEnd < segments_[0].length;
    const std::size_t lineStart = segments_[0].offset;
    if (head.identifier == "uid") card_.hasUid = true;
    if (head.identifier == "bday") readBirthday(head, logical, card_);
    // LABEL is the printed form of an address, not an address: KContacts
    // makes one of a LABEL whose type no ADR before it has, an address with
    // no fields. Renamed, it is a custom value that nothing reads.
    if (head.identifier == "label") {
      if (nameOnFirstLine) edits_.push_back({lineStart, head.nameEnd, "X-" + emailTag_ + "-LABEL"});
      return;
    }
    if (head.identifier == "email") {
      std::size_t index = card_.emailCount++;
      if (nameOnFirstLine) {
        edits_.push_back({lineStart, head.nameEnd, "X-" + emailTag_ + "-" + emailName(index)});
      }
      return;
    }
    if (head.grouped && nameOnFirstLine && head.identifier != "begin" && head.identifier != "end" &&
        !head.identifier.starts_with("x-")) {
      edits_.push_back({lineStart, head.nameEnd,
                        std::string(logical.substr(head.nameEnd - head.identifier.size(),
                                                   head.identifier.size()))});
    }
  }

  const std::string& text_;
  const std::string emailTag_;
  std::vector<Span> lines_;
  std::vector<Span> segments_;  // the logical line being gathered
  bool inCard_ = false;
  CardOutline card_;
  std::vector<CardOutline> cards_;
  std::vector<Edit> edits_;
};

}  // namespace

std::string emailName(std::size_t index) {
  std::string digits = std::to_string(index);
  return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

PreparedCardFile prepareCardFile(std::string bytes) {
  PreparedCardFile prepared;
  prepared.emailTag = "VESSIKEMAIL";
  // One lower-case copy searched with find() costs far less than a
  // case-insensitive search of every card file.
  const std::string lowerBytes = lowered(bytes);
  while (lowerBytes.find(lowered(prepared.emailTag)) != std::string::npos) prepared.emailTag += 'X';
  std::string text = normalisedLineEnds(std::move(bytes));
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  text += closingLines;
  Walk walk(text, prepared.emailTag);
  walk.run();
  prepared.cards = std::move(walk).cards();
  prepared.text = applied(text, std::move(walk).edits());
  return prepared;
}

}  // namespace platform::contacts
