// Whatever an iCalendar file holds, reading and expanding it through the
// calendar store never crashes, yields only occurrences that touch the window,
// no event more often than the cap, and texts that are valid UTF-8.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/calendar/event_store.h"
#include "platform/stores/files/files.h"
#include "platform/text.h"

namespace {

using platform::calendar::Date;

void check(bool condition) {
  if (!condition) std::abort();
}

void checkText(const std::optional<std::string>& text) {
  if (text) check(platform::text::isValidUtf8(*text));
}

std::size_t occurrencesOf(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

// One file that every input overwrites, in the store's only calendar.
const std::filesystem::path& calendarFile() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessik-ical-fuzz-XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    std::filesystem::create_directories(std::filesystem::path(pattern) / "fuzzed");
    setenv("VESSIK_CALENDARS_PATH", pattern.c_str(), 1);
    setenv("TZ", "UTC", 1);
    return std::filesystem::path(pattern) / "fuzzed" / "events.ics";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string upper(reinterpret_cast<const char*>(data), size);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Rules finer than a day may take up to a million steps each, and a step
  // can cost tens of microseconds (every second of an all-day event's rule
  // lands on the same date), far more than a fuzzing run allows for one
  // input. The broken-input test runs such rules under its own bounds.
  if (upper.find("SECONDLY") != std::string::npos || upper.find("MINUTELY") != std::string::npos ||
      upper.find("HOURLY") != std::string::npos) {
    return 0;
  }
  {
    std::ofstream out(calendarFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Sixty days around the start of 2026.
  const Date start{1767225600.0 - 30 * 86400.0};
  const Date end{1767225600.0 + 30 * 86400.0};
  platform::calendar::EventStore store(*platform::stores::files::calendars());
  auto events = store.eventsMatching(start, end);

  // Each event needs a VEVENT, whatever the letter case.
  check(events.size() <=
        platform::calendar::maxOccurrencesPerEvent * (occurrencesOf(upper, "VEVENT") + 1));
  for (const auto& e : events) {
    checkText(e.eventIdentifier);
    checkText(e.title);
    checkText(e.location);
    checkText(e.notes);
    check(platform::text::isValidUtf8(e.calendarItemIdentifier));
    if (e.calendar) check(platform::text::isValidUtf8(e.calendar->title));
    if (e.startDate) {
      check(*e.startDate <= end);
      // An end before the start (a broken period, say) does not take the
      // occurrence out of the window its start lies in.
      check(std::max(*e.startDate, e.endDate.value_or(*e.startDate)) >= start);
    }
  }
  return 0;
}
