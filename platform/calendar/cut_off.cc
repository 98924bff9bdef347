#include "platform/calendar/cut_off.h"

#include <string_view>
#include <vector>

#include "platform/text.h"

namespace platform::calendar {
namespace {

using platform::text::equalsIgnoringAsciiCase;
using platform::text::startsWithIgnoringAsciiCase;

std::string_view withoutTrailingBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

void keepCompleteComponents(std::string& icalendar) {
  const std::string_view text(icalendar);
  std::vector<std::string_view> open;  // the components open at this line, outermost first
  std::size_t kept = 0;                // the text up to here ends with what is complete
  bool keptInCalendar = false;         // and the VCALENDAR is open there
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\n')) line.remove_suffix(1);
    line = withoutTrailingBlanks(line);
    bool stray = false;  // an END of nothing open, such as a last line cut short
    if (startsWithIgnoringAsciiCase(line, "BEGIN:")) {
      open.push_back(line.substr(6));
    } else if (startsWithIgnoringAsciiCase(line, "END:")) {
      const std::string_view name = line.substr(4);
      stray = true;
      for (std::size_t depth = open.size(); depth > 0 && stray; --depth) {
        if (equalsIgnoringAsciiCase(open[depth - 1], name)) {
          open.resize(depth - 1);
          stray = false;
        }
      }
    }
    start = end;
    if (stray) continue;
    if (open.empty() || (open.size() == 1 && equalsIgnoringAsciiCase(open[0], "VCALENDAR"))) {
      kept = end;
      keptInCalendar = !open.empty();
    }
  }
  if (open.empty()) return;
  const std::string calendar = keptInCalendar ? std::string(open[0]) : std::string();
  icalendar.resize(kept);
  if (calendar.empty()) return;
  if (!icalendar.empty() && icalendar.back() != '\n') icalendar += "\r\n";
  icalendar += "END:" + calendar + "\r\n";
}

}  // namespace platform::calendar
