#include "platform/calendar/edge_whitespace.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"

namespace platform::calendar {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isKeptTextProperty(std::string_view name) {
  return platform::text::equalsIgnoringAsciiCase(name, "SUMMARY") ||
         platform::text::equalsIgnoringAsciiCase(name, "LOCATION") ||
         platform::text::equalsIgnoringAsciiCase(name, "DESCRIPTION");
}

// The line break that ends `line`, which holds it: "\r\n", "\n" or none.
std::string_view lineBreakOf(std::string_view line) {
  if (line.ends_with("\r\n")) return line.substr(line.size() - 2);
  if (line.ends_with('\n')) return line.substr(line.size() - 1);
  return {};
}

// The property's content on one line, without its line break.
std::string unfolded(std::string_view property) {
  std::string line;
  bool first = true;
  while (!property.empty()) {
    auto end = property.find('\n');
    std::string_view physical =
        property.substr(0, end == std::string_view::npos ? property.size() : end + 1);
    property.remove_prefix(physical.size());
    physical.remove_suffix(lineBreakOf(physical).size());
    if (!first) physical.remove_prefix(1);  // the space or tab that continues it
    line += physical;
    first = false;
  }
  return line;
}

// Where the value starts: after the first colon outside a quoted parameter.
std::size_t valueStart(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i + 1;
  }
  return std::string_view::npos;
}

// The property's name. A fold may stand anywhere, also inside the name or
// between it and its colon ("SUMMARY" on one line, " : Event 2" on the next).
std::string nameOf(std::string_view property) {
  auto firstLine = property.substr(0, property.find('\n'));
  if (auto end = firstLine.find_first_of(";:"); end != std::string_view::npos) {
    return std::string(firstLine.substr(0, end));
  }
  std::string line = unfolded(property);
  return line.substr(0, std::min(line.find_first_of(";:"), line.size()));
}

// The property rewritten, or nothing when its value has no blank at an end.
std::optional<std::string> escaped(std::string_view property) {
  std::string line = unfolded(property);
  auto start = valueStart(line);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view value = std::string_view(line).substr(start);
  std::size_t lead = 0;
  while (lead < value.size() && isBlank(value[lead])) ++lead;
  std::size_t trail = 0;
  while (trail < value.size() - lead && isBlank(value[value.size() - 1 - trail])) ++trail;
  if (lead == 0 && trail == 0) return std::nullopt;
  std::string out(line.substr(0, start));
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i < lead || i >= value.size() - trail) {
      // libical reads "\ " as a space and "\t" as a tab (but a backslash
      // and a tab as a space).
      out += value[i] == '\t' ? "\\t" : "\\ ";
      continue;
    }
    out += value[i];
  }
  out += '\\';  // the value ends in a blank: close it
  out += lineBreakOf(property);
  return out;
}

}  // namespace

std::string withEdgeWhitespaceKept(std::string_view icalendar) {
  std::string out;
  out.reserve(icalendar.size());
  while (!icalendar.empty()) {
    // One property: its first line and the lines that continue it.
    std::size_t end = icalendar.find('\n');
    while (end != std::string_view::npos && end + 1 < icalendar.size() &&
           isBlank(icalendar[end + 1])) {
      end = icalendar.find('\n', end + 1);
    }
    std::string_view property =
        icalendar.substr(0, end == std::string_view::npos ? icalendar.size() : end + 1);
    icalendar.remove_prefix(property.size());
    std::optional<std::string> rewritten;
    if (isKeptTextProperty(nameOf(property))) rewritten = escaped(property);
    if (rewritten) {
      out += *rewritten;
    } else {
      out += property;
    }
  }
  return out;
}

}  // namespace platform::calendar
