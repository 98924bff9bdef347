/*
 * Escapes text for an iCalendar value: backslash, semicolon and comma get a backslash, and CR, LF
 * or a CR LF pair becomes one "\n", so the value stays on one line.
 */
#include "platform/stores/thunderbird/escaping.h"

namespace platform::stores::thunderbird {

std::string escapedText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\n";
      if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace platform::stores::thunderbird
