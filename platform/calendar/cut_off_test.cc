/*
 * Runs keepCompleteComponents over a table of whole and broken calendar texts and compares the
 * result byte for byte, line ends included. Most rows join the same header and one complete event,
 * then vary what follows.
 */
#include "platform/calendar/cut_off.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::calendar {
namespace {

TEST(CutOff, KeepsWhatIsCompleteOfAFileCutOffBeforeItsEnd) {
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  const std::string one = "BEGIN:VEVENT\r\nUID:1\r\nEND:VEVENT\r\n";
  // In "cut inside the last line", END:VCALEN matches no open component, so it counts as stray and
  // the kept text still ends after the event. The closing line repeats the name as BEGIN spelled
  // it, hence END:vcalendar, but ends in CRLF even after LF lines.
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  } cases[] = {
      {"complete", head + one + "END:VCALENDAR\r\n", head + one + "END:VCALENDAR\r\n"},
      {"no END:VCALENDAR", head + one, head + one + "END:VCALENDAR\r\n"},
      {"cut inside an event", head + one + "BEGIN:VEVENT\r\nUID:2\r\nSUMM",
       head + one + "END:VCALENDAR\r\n"},
      {"cut inside an alarm of an event",
       head + one + "BEGIN:VEVENT\r\nUID:2\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\n",
       head + one + "END:VCALENDAR\r\n"},
      {"cut inside the last line", head + one + "END:VCALEN", head + one + "END:VCALENDAR\r\n"},
      {"last line without its line break", head + one.substr(0, one.size() - 2),
       head + one.substr(0, one.size() - 2) + "\r\nEND:VCALENDAR\r\n"},
      {"lower case and LF line ends", "begin:vcalendar\nbegin:vevent\nend:vevent\n",
       "begin:vcalendar\nbegin:vevent\nend:vevent\nEND:vcalendar\r\n"},
      {"an event without its calendar, cut off", "BEGIN:VEVENT\r\nUID:1\r\n", ""},
      {"an alarm left open inside a closed event",
       head + "BEGIN:VEVENT\r\nBEGIN:VALARM\r\nEND:VEVENT\r\n" + one,
       head + "BEGIN:VEVENT\r\nBEGIN:VALARM\r\nEND:VEVENT\r\n" + one + "END:VCALENDAR\r\n"},
      {"a stray END changes nothing", head + "END:VEVENT\r\n" + one + "END:VCALENDAR\r\n",
       head + "END:VEVENT\r\n" + one + "END:VCALENDAR\r\n"},
      {"not iCalendar", "hello\r\nworld", "hello\r\nworld"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // The function edits its argument in place, and the table is const.
    std::string text = c.text;
    keepCompleteComponents(text);
    EXPECT_EQ(text, c.kept) << c.name;
  }
}

}  // namespace
}  // namespace platform::calendar
