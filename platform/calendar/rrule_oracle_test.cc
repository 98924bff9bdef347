// The expansion of recurrence rules, alone, against python3-dateutil's rrule,
// a well-kept implementation of iCalendar's rules, over a table of rules: the same
// occurrences, as moments, within one window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/calendar/recurrence.h"
#include "platform/testing/subprocess.h"

namespace platform::calendar {
namespace {

// Reads blocks of "DTSTART...\nRRULE:..." separated by empty lines on
// standard input and prints, for each (a floating one in TZ), the moments of its occurrences
// between the two UTC times given as arguments, on one line.
constexpr const char* oracle = R"(
import datetime, os, sys
from dateutil import rrule, tz
start, end = (datetime.datetime.strptime(a, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
              for a in sys.argv[1:3])
for block in sys.stdin.read().strip().split("\n\n"):
    rule = rrule.rrulestr(block)
    if rule._dtstart.tzinfo is None:  # floating: the user's zone
        local = tz.gettz(os.environ["TZ"])
        until = rule._until and rule._until.replace(tzinfo=local).astimezone(datetime.timezone.utc)
        rule = rule.replace(dtstart=rule._dtstart.replace(tzinfo=local), until=until)
    print(" ".join(d.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
                   for d in rule.between(start, end, inc=True)))
)";

// Both strings go unchanged into two texts: the block for the script, with plain line feeds, and
// the VCALENDAR for libical, with CRLF. So neither may hold a line break of its own.
struct Rule {
  // A start off its rule matters only inside the window, where Instances::all keeps DTSTART and
  // dateutil leaves it out. 20200101T090000 with BYDAY=-1WE is one, since the last Wednesday of
  // that month is the 29th, but it lies years before the window.
  const char* start;  // DTSTART with its parameters; each lies on its own rule
  // The value alone; both texts put "RRULE:" before it.
  const char* rule;
};

// Zones by name, UTC and the user's (floating) zone; DTSTARTs years before
// the window, counted and open-ended, UNTIL in UTC for a zoned start.
const Rule rules[] = {
    {"DTSTART;TZID=Europe/Berlin:20240131T170000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
    {"DTSTART;TZID=America/New_York:19970512T090000", "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO"},
    {"DTSTART:20210104T080000Z", "FREQ=YEARLY;BYWEEKNO=1,-1;BYDAY=MO"},
    {"DTSTART:20240102T100000Z", "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU"},
    {"DTSTART;TZID=Asia/Tokyo:20240101T080000", "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO,FR;COUNT=20"},
    {"DTSTART;TZID=America/Los_Angeles:20240301T233000", "FREQ=DAILY;UNTIL=20240315T000000Z"},
    {"DTSTART:20240129T120000Z", "FREQ=MONTHLY;BYMONTHDAY=-1,-3"},
    {"DTSTART;TZID=Europe/Berlin:19550615T080000", "FREQ=YEARLY"},
    {"DTSTART;TZID=Europe/London:19600327T100000", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU"},
    {"DTSTART:20231231T230000Z", "FREQ=HOURLY;INTERVAL=5;BYHOUR=9,14,19"},
    {"DTSTART;TZID=America/New_York:20240115T090000", "FREQ=YEARLY;BYMONTHDAY=15"},
    {"DTSTART:20200101T080000Z", "FREQ=MINUTELY;INTERVAL=90;BYHOUR=8,9,10"},
    {"DTSTART:20200101T000000Z", "FREQ=YEARLY;BYYEARDAY=1,100,-1"},
    {"DTSTART:20231013T120000Z", "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13"},
    {"DTSTART;TZID=America/New_York:19970805T090000", "FREQ=WEEKLY;WKST=SU;INTERVAL=2;BYDAY=TU,SU"},
    {"DTSTART;TZID=Europe/Berlin:19900101T090000", "FREQ=DAILY;INTERVAL=10;COUNT=5000"},
    {"DTSTART:19700101T120000", "FREQ=MONTHLY;INTERVAL=7;BYMONTHDAY=1,-1"},
    {"DTSTART;TZID=Australia/Sydney:20240405T183000",
     "FREQ=WEEKLY;BYDAY=FR;UNTIL=20241101T000000Z"},
    {"DTSTART:20240205T090000Z", "FREQ=DAILY;BYDAY=MO,WE;BYMONTH=2,3;COUNT=12"},
    {"DTSTART:20240101T000000Z", "FREQ=YEARLY;BYMONTH=1,7;BYDAY=1MO,-1FR"},
    {"DTSTART:20240119T090000Z", "FREQ=MONTHLY;BYDAY=1FR,3FR;BYSETPOS=2;COUNT=10"},
    {"DTSTART:20220331T090000Z", "FREQ=MONTHLY;BYMONTHDAY=31"},
    {"DTSTART:20000229T090000Z", "FREQ=YEARLY"},
    {"DTSTART:20240106T010000Z", "FREQ=HOURLY;INTERVAL=7;BYMINUTE=0,30;BYDAY=SA"},
    {"DTSTART:20190302T061500Z", "FREQ=MINUTELY;INTERVAL=45;BYDAY=SA;BYHOUR=6,7"},
    {"DTSTART;TZID=Europe/Berlin:20200101T090000", "FREQ=MONTHLY;INTERVAL=5;BYDAY=-1WE"},
    {"DTSTART;VALUE=DATE:19560229", "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1"},
    {"DTSTART;TZID=Europe/Berlin:20230103T093000", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU"},
    {"DTSTART;VALUE=DATE:20240304", "FREQ=WEEKLY;BYDAY=MO;UNTIL=20240601"},
    {"DTSTART;TZID=America/New_York:20231101T080000", "FREQ=DAILY;INTERVAL=3"},
    {"DTSTART:20240107T080000", "FREQ=WEEKLY;COUNT=30"},
    {"DTSTART;VALUE=DATE:19700101", "FREQ=DAILY;INTERVAL=100;BYMONTH=1,2,3"},
};

// Set during static initialization, before main runs a test, and over a TZ already in the
// environment. The script gets the same zone, so a floating 20240107T080000 is 13:00 UTC on both
// sides.
const bool zonePinned = [] { return setenv("TZ", "America/New_York", 1) == 0; }();

TEST(RruleOracle, ExpansionMatchesDateutil) {
  ASSERT_TRUE(zonePinned);
  // These two moments repeat the script's arguments below; change both together, or the two sides
  // cover different spans.
  const Date windowStart = dateFromUtcTime(2024, 1, 1, 0, 0, 0);
  const Date windowEnd = dateFromUtcTime(2025, 6, 30, 0, 0, 0);
  std::string blocks;
  // The empty line ends a block. The script strips the whole input before it splits, so the one
  // after the last rule adds no empty block.
  for (const auto& rule : rules)
    blocks += std::string(rule.start) + "\nRRULE:" + rule.rule + "\n\n";
  // One process takes the whole table and prints its lines in the order of the blocks, which is
  // all that ties a line to its rule.
  auto expected = testing_support::run(
      "/usr/bin/python3", {.args = {"-c", oracle, "20240101T000000Z", "20250630T000000Z"},
                           .env = {{"TZ", "America/New_York"}},
                           .input = blocks});
  ASSERT_EQ(expected.exitCode, 0) << expected.err;
  std::vector<std::string> lines;
  std::istringstream in(expected.out);
  // A rule without occurrences prints an empty line, which is kept here so that later lines stay
  // at their rule's index.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Guards lines[i] below against reading past the end.
  ASSERT_EQ(lines.size(), std::size(rules));

  DefinedZones zones;
  for (std::size_t i = 0; i < std::size(rules); ++i) {
    // Without DTEND or DURATION, a timed event has no length in iCalendar, so overlapping the
    // window comes to starting in it, as between() tests. A date-only event lasts its day: one on
    // 2023-12-31 in New York would end at 05:00 UTC on January 1 and overlap, though its start
    // lies outside.
    const std::string text = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n" + std::string(rules[i].start) +
                             "\r\nRRULE:" + rules[i].rule + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ComponentPtr calendar(icalparser_parse_string(text.c_str()));
    ASSERT_TRUE(calendar);
    FileZones fileZones({calendar.get()}, zones, 2026);
    // Borrows the event from calendar and points to fileZones, so both must outlive it.
    Item item{icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT), &fileZones,
              ""};
    // Fresh for each rule, because expand() appends.
    MatchingEvents out;
    expand(item, {windowStart, windowEnd}, out, Instances::all);
    // between() yields ascending moments, and the joined strings are compared whole, so order
    // counts.
    std::sort(out.occurrences.begin(), out.occurrences.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    std::string found;
    for (const auto& o : out.occurrences) {
      found += (found.empty() ? "" : " ") + iso8601String(o.start);
    }
    // For Friday the 13th, both sides should give 2024-09-13, 2024-12-13 and 2025-06-13, each at
    // 12:00:00Z. EXPECT lets the remaining rules run after a mismatch.
    EXPECT_EQ(found, lines[i]) << rules[i].start << " " << rules[i].rule;
  }
}

}  // namespace
}  // namespace platform::calendar
