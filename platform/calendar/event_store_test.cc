#include "platform/calendar/event_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/stores/files/files.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_dir.h"

namespace platform::calendar {
namespace {

// ICU reads the zone once, at its first use: pin it before any test runs.
const bool zonePinned = [] { return setenv("TZ", "America/New_York", 1) == 0; }();

std::string ics(std::string_view body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + std::string(body) +
         "END:VCALENDAR\r\n";
}

std::string vevent(std::string_view body) {
  return "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\n" + std::string(body) + "END:VEVENT\r\n";
}

std::vector<Event> eventsIn(const testing_support::TempDir& dir, Date start, Date end) {
  testing_support::ScopedEnvironment env({{"VESSIK_CALENDARS_PATH", dir.path().string()}});
  return EventStore(*platform::stores::files::calendars()).eventsMatching(start, end);
}

Date utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return dateFromUtcTime(y, mo, d, h, mi, s);
}

struct Span {
  Date start, end;
  bool operator==(const Span&) const = default;
};

std::vector<Span> spans(const std::vector<Event>& events) {
  std::vector<Span> out;
  for (const auto& e : events) out.push_back({*e.startDate, *e.endDate});
  return out;
}

void PrintTo(const Span& s, std::ostream* os) {
  *os << iso8601String(s.start) << "/" << iso8601String(s.end);
}

TEST(EventStore, WeeklyRuleWithExdateAndOverrideAcrossADaylightSavingChange) {
  ASSERT_TRUE(zonePinned);
  testing_support::TempDir dir;
  dir.write(
      "cal/weekly.ics",
      ics(vevent("UID:w\r\nSUMMARY:Standup\r\nDTSTART;TZID=America/New_York:20240301T090000\r\n"
                 "DTEND;TZID=America/New_York:20240301T093000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                 "EXDATE;TZID=America/New_York:20240308T090000\r\n") +
          vevent("UID:w\r\nSUMMARY:Moved\r\nRECURRENCE-ID;TZID=America/New_York:20240315T090000\r\n"
                 "DTSTART;TZID=America/New_York:20240315T110000\r\n"
                 "DTEND;TZID=America/New_York:20240315T113000\r\n")));
  auto events = eventsIn(dir, utc(2024, 2, 1), utc(2024, 4, 30));
  // 9:00 EST is 14:00 UTC, 9:00 EDT (from 10 March) 13:00 UTC.
  EXPECT_EQ(spans(events), (std::vector<Span>{{utc(2024, 3, 1, 14), utc(2024, 3, 1, 14, 30)},
                                              {utc(2024, 3, 15, 15), utc(2024, 3, 15, 15, 30)},
                                              {utc(2024, 3, 22, 13), utc(2024, 3, 22, 13, 30)}}));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].title, "Standup");
  EXPECT_EQ(events[1].title, "Moved");
  EXPECT_EQ(events[1].eventIdentifier, "w");
}

TEST(EventStore, FloatingTimesAndDatesAreInTheUserZone) {
  testing_support::TempDir dir;
  dir.write("cal/a.ics",
            ics(vevent("UID:f\r\nDTSTART:20240601T090000\r\nDTEND:20240601T100000\r\n"
                       "RRULE:FREQ=DAILY;COUNT=2\r\n") +
                vevent("UID:d\r\nDTSTART;VALUE=DATE:20240310\r\nDTEND;VALUE=DATE:20240311\r\n") +
                vevent("UID:n\r\nDTSTART;VALUE=DATE:20240320\r\n")));
  auto events = eventsIn(dir, utc(2024, 3, 1), utc(2024, 7, 1));
  EXPECT_EQ(
      spans(events),
      (std::vector<Span>{// Local midnight to local midnight, 23 hours on the day clocks go forward.
                         {utc(2024, 3, 10, 5), utc(2024, 3, 11, 4)},
                         // A date without DTEND lasts the day.
                         {utc(2024, 3, 20, 4), utc(2024, 3, 21, 4)},
                         {utc(2024, 6, 1, 13), utc(2024, 6, 1, 14)},
                         {utc(2024, 6, 2, 13), utc(2024, 6, 2, 14)}}));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(events[0].isAllDay);
  EXPECT_FALSE(events[2].isAllDay);
}

TEST(EventStore, MomentsBefore1970AreExact) {
  testing_support::TempDir dir;
  dir.write("cal/old.ics",
            ics(vevent("UID:o\r\nDTSTART:19691231T000000Z\r\n") +
                vevent("UID:p\r\nDTSTART;VALUE=DATE:19000101\r\n") +
                vevent("UID:q\r\nDTSTART;TZID=America/New_York:19600601T120000\r\n")));
  auto events = eventsIn(dir, utc(1899, 1, 1), utc(1970, 1, 1));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].startDate, utc(1900, 1, 1, 5));
  EXPECT_EQ(events[1].startDate, utc(1960, 6, 1, 16));  // daylight-saving time in 1960
  EXPECT_EQ(events[2].startDate->secondsSince1970, -86400);
  // Without DTEND a date-time event takes no time.
  EXPECT_EQ(events[2].endDate, events[2].startDate);
}

TEST(EventStore, RdatesWithPeriodsAndNegativeMonthDays) {
  testing_support::TempDir dir;
  dir.write(
      "cal/r.ics",
      ics(vevent("UID:r\r\nDTSTART:20240104T100000Z\r\nDTEND:20240104T110000Z\r\n"
                 "RDATE;VALUE=PERIOD:20240105T100000Z/20240105T120000Z,20240106T100000Z/PT30M\r\n"
                 "RDATE:20240107T100000Z\r\n") +
          vevent(
              "UID:m\r\nDTSTART:20240115T080000Z\r\nRRULE:FREQ=DAILY;BYMONTHDAY=-1;COUNT=3\r\n")));
  auto events = eventsIn(dir, utc(2024, 1, 1), utc(2024, 12, 31));
  EXPECT_EQ(spans(events), (std::vector<Span>{{utc(2024, 1, 4, 10), utc(2024, 1, 4, 11)},
                                              {utc(2024, 1, 5, 10), utc(2024, 1, 5, 12)},
                                              {utc(2024, 1, 6, 10), utc(2024, 1, 6, 10, 30)},
                                              {utc(2024, 1, 7, 10), utc(2024, 1, 7, 11)},
                                              // DTSTART itself, then the last day of each month.
                                              {utc(2024, 1, 15, 8), utc(2024, 1, 15, 8)},
                                              {utc(2024, 1, 31, 8), utc(2024, 1, 31, 8)},
                                              {utc(2024, 2, 29, 8), utc(2024, 2, 29, 8)}}));
}

TEST(EventStore, OpenEndedRulesResumeInStepAtTheWindow) {
  testing_support::TempDir dir;
  dir.write("cal/h.ics",
            ics(vevent("UID:h\r\nDTSTART:20200101T100000Z\r\nDURATION:PT1H\r\n"
                       "RRULE:FREQ=HOURLY;INTERVAL=5\r\n") +
                vevent("UID:w\r\nDTSTART:20200113T090000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2\r\n")));
  auto events = eventsIn(dir, utc(2024, 1, 8, 0), utc(2024, 1, 9, 0));
  std::vector<std::string> starts;
  for (const auto& e : events) starts.push_back(iso8601String(*e.startDate));
  // 2024-01-08 00:00 is 35222 hours after the first start, 2 past a step of 5: the step at
  // 22:00 the day before ends at 23:00, before the window. The fortnightly rule is 208 weeks on.
  EXPECT_EQ(starts, (std::vector<std::string>{"2024-01-08T03:00:00Z", "2024-01-08T08:00:00Z",
                                              "2024-01-08T09:00:00Z", "2024-01-08T13:00:00Z",
                                              "2024-01-08T18:00:00Z", "2024-01-08T23:00:00Z"}));
}

TEST(EventStore, DtstartOutsideTheRuleIsTheFirstOfItsCount) {
  testing_support::TempDir dir;
  // 2024-01-05 is a Friday; the rule names Mondays and Thursdays.
  dir.write("cal/c.ics", ics(vevent("UID:c\r\nDTSTART:20240105T100000Z\r\n"
                                    "RRULE:FREQ=WEEKLY;BYDAY=MO,TH;COUNT=3\r\n")));
  auto events = eventsIn(dir, utc(2024, 1, 1), utc(2024, 3, 1));
  std::vector<std::string> starts;
  for (const auto& e : events) starts.push_back(iso8601String(*e.startDate));
  EXPECT_EQ(starts, (std::vector<std::string>{"2024-01-05T10:00:00Z", "2024-01-08T10:00:00Z",
                                              "2024-01-11T10:00:00Z"}));
}

TEST(EventStore, IncludesWhatOverlapsTheWindow) {
  testing_support::TempDir dir;
  dir.write(
      "cal/o.ics",
      ics(vevent(
              "UID:inside-from-before\r\nDTSTART:20240101T230000Z\r\nDTEND:20240102T010000Z\r\n") +
          vevent("UID:ends-at-start\r\nDTSTART:20240101T220000Z\r\nDTEND:20240102T000000Z\r\n") +
          vevent("UID:starts-at-end\r\nDTSTART:20240103T000000Z\r\nDTEND:20240103T010000Z\r\n") +
          vevent("UID:instant-at-end\r\nDTSTART:20240103T000000Z\r\n")));
  auto events = eventsIn(dir, utc(2024, 1, 2), utc(2024, 1, 3));
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.eventIdentifier.value_or("?"));
  EXPECT_EQ(ids, (std::vector<std::string>{"inside-from-before", "instant-at-end"}));
}

TEST(EventStore, StopsARuleAtTheOccurrenceLimit) {
  testing_support::TempDir dir;
  dir.write("cal/s.ics",
            ics(vevent("UID:s\r\nDTSTART:20240101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n")));
  auto events = eventsIn(dir, utc(2024, 1, 1), utc(2024, 1, 3));
  EXPECT_EQ(events.size(), maxOccurrencesPerEvent);
}

std::vector<std::string> startsOf(const std::vector<Event>& events) {
  std::vector<std::string> starts;
  for (const auto& e : events) starts.push_back(iso8601String(*e.startDate));
  return starts;
}

// A rule that starts long before the window resumes there in step, and a
// counted one is counted up to it, whether its steps are counted without
// following them or followed one by one: the last of 7030 steps of five hours
// lies 35145 hours on, and 2024-01-01 is 35064 hours after the start, where
// the steps are at 01:00, 06:00, and so on.
TEST(EventStore, RulesFromLongBeforeTheWindowKeepTheirStepsAndCount) {
  for (const char* rule : {"FREQ=HOURLY;INTERVAL=5", "FREQ=HOURLY;INTERVAL=5;COUNT=7030",
                           "FREQ=HOURLY;INTERVAL=5;BYMINUTE=0;COUNT=7030"}) {
    testing_support::TempDir dir;
    dir.write(
        "cal/c.ics",
        ics(vevent("UID:c\r\nDTSTART:20200101T000000Z\r\nRRULE:" + std::string(rule) + "\r\n")));
    auto starts = startsOf(eventsIn(dir, utc(2024, 1, 1), utc(2024, 1, 4, 9, 30)));
    ASSERT_EQ(starts.size(), 17u) << rule;
    EXPECT_EQ(starts.front(), "2024-01-01T01:00:00Z") << rule;
    EXPECT_EQ(starts.back(), "2024-01-04T09:00:00Z") << rule;
  }
}

TEST(EventStore, CountedRulesOfAbsurdLengthAreBounded) {
  testing_support::TempDir dir;
  dir.write("cal/c.ics",
            ics(vevent("UID:counted\r\nDTSTART:20000101T000000Z\r\n"
                       "RRULE:FREQ=SECONDLY;COUNT=2000000000\r\n") +
                // Its steps must be followed to be counted: the bound on steps stops it
                // long before the window.
                vevent("UID:followed\r\nDTSTART:20000101T000000Z\r\n"
                       "RRULE:FREQ=SECONDLY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,"
                       "18,19,20,21,22,23;COUNT=2000000000\r\n")));
  auto events = eventsIn(dir, utc(2024, 1, 1), utc(2024, 1, 1, 0, 10));
  std::map<std::string, std::vector<std::string>> starts;
  for (const auto& e : events) starts[*e.eventIdentifier].push_back(iso8601String(*e.startDate));
  ASSERT_EQ(starts["counted"].size(), 601u);
  EXPECT_EQ(starts["counted"].front(), "2024-01-01T00:00:00Z");
  EXPECT_EQ(starts["counted"].back(), "2024-01-01T00:10:00Z");
  EXPECT_FALSE(starts.contains("followed"));
  // Within the window the count still ends the rule.
  dir.write("cal/c.ics", ics(vevent("UID:ending\r\nDTSTART:20231231T000000Z\r\n"
                                    "RRULE:FREQ=MINUTELY;INTERVAL=10;COUNT=200\r\n")));
  auto ending = startsOf(eventsIn(dir, utc(2024, 1, 1), utc(2024, 1, 30)));
  ASSERT_EQ(ending.size(), 56u);
  EXPECT_EQ(ending.front(), "2024-01-01T00:00:00Z");
  EXPECT_EQ(ending.back(), "2024-01-01T09:10:00Z");
}

// An all-day event occurs at most once a day; a rule finer than a day steps
// by its whole days instead of landing on the same date 86,400 times a day.
TEST(EventStore, AllDayEventsWithRulesFinerThanADayRepeatByDays) {
  struct Case {
    const char* rule;
    std::vector<std::string> starts;  // local midnights in New York
  } cases[] = {
      {"FREQ=SECONDLY",
       {"2024-01-01T05:00:00Z", "2024-01-02T05:00:00Z", "2024-01-03T05:00:00Z",
        "2024-01-04T05:00:00Z"}},
      {"FREQ=HOURLY;INTERVAL=48;BYHOUR=3", {"2024-01-01T05:00:00Z", "2024-01-03T05:00:00Z"}},
      {"FREQ=MINUTELY;COUNT=2", {"2024-01-01T05:00:00Z", "2024-01-02T05:00:00Z"}},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    dir.write("cal/c.ics", ics(vevent("UID:d\r\nDTSTART;VALUE=DATE:20240101\r\nRRULE:" +
                                      std::string(c.rule) + "\r\n")));
    EXPECT_EQ(startsOf(eventsIn(dir, utc(2024, 1, 1), utc(2024, 1, 5))), c.starts) << c.rule;
  }
}

// A file's zone whose offset changes every second (or that lists more
// changes than any real zone) is not used: its TZID takes the built-in zone
// of that name, or else the time floats in the user's zone.
TEST(EventStore, ZonesThatChangeTooOftenAreNotUsed) {
  auto zone = [](const std::string& tzid, const std::string& rule) {
    return "BEGIN:VTIMEZONE\r\nTZID:" + tzid +
           "\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0000\r\n"
           "TZOFFSETTO:+0100\r\nRRULE:" +
           rule + "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  };
  testing_support::TempDir dir;
  dir.write("cal/z.ics",
            ics(zone("Europe/Berlin", "FREQ=SECONDLY") + zone("Flicker", "FREQ=SECONDLY") +
                zone("Hourly", "FREQ=DAILY;BYHOUR=0,1,2,3,4,5,6,7,8,9,10,11,12") +
                vevent("UID:berlin\r\nDTSTART;TZID=Europe/Berlin:20260101T100000\r\n") +
                vevent("UID:flicker\r\nDTSTART;TZID=Flicker:20260101T100000\r\n") +
                vevent("UID:hourly\r\nDTSTART;TZID=Hourly:20260101T100000\r\n")));
  auto events = eventsIn(dir, utc(2025, 12, 1), utc(2026, 2, 1));
  std::map<std::string, std::string> starts;
  for (const auto& e : events) starts[*e.eventIdentifier] = iso8601String(*e.startDate);
  EXPECT_EQ(starts, (std::map<std::string, std::string>{{"berlin", "2026-01-01T09:00:00Z"},
                                                        {"flicker", "2026-01-01T15:00:00Z"},
                                                        {"hourly", "2026-01-01T15:00:00Z"}}));
}

TEST(EventStore, ZonesFromTheFileAndTheEventFields) {
  testing_support::TempDir dir;
  dir.write("cal/z.ics",
            ics("BEGIN:VTIMEZONE\r\nTZID:Custom Plus "
                "Three\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n" +
                vevent("UID:z\r\nSUMMARY:Tea\\, then talk\r\nLOCATION:Room 1\r\nDESCRIPTION:line "
                       "one\\nline two\r\n"
                       "DTSTART;TZID=Custom Plus Three:20240601T120000\r\n")));
  dir.write("cal/broken.ics", "BEGIN:VCALENDAR\r\nthis is not iCalendar\r\n");
  auto events = eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].startDate, utc(2024, 6, 1, 9));
  EXPECT_EQ(events[0].title, "Tea, then talk");
  EXPECT_EQ(events[0].location, "Room 1");
  EXPECT_EQ(events[0].notes, "line one\nline two");
  EXPECT_EQ(events[0].calendarItemIdentifier, "z");
}

TEST(EventStore, CalendarTitles) {
  testing_support::TempDir dir;
  std::string event = vevent("DTSTART:20240601T120000Z\r\n");
  dir.write("named/displayname", "  Work  \n");
  dir.write("named/a.ics", ics("X-WR-CALNAME:Ignored\r\n" + event));
  dir.write("wr/a.ics", ics("X-WR-CALNAME:Family\r\n" + event));
  dir.write("plain/sub/a.ics", ics(event));
  // Parameters do not change the value.
  dir.write("typed/a.ics", ics("X-WR-CALNAME;VALUE=TEXT:Lord of the Rings\r\n" + event));
  dir.write("language/a.ics", ics("X-WR-CALNAME;LANGUAGE=de:Familie\r\n" + event));
  auto events = eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1));
  std::multiset<std::string> titles;
  for (const auto& e : events) {
    titles.insert(e.calendar->title);
    EXPECT_FALSE(e.eventIdentifier);  // no UID
    EXPECT_EQ(e.calendarItemIdentifier, "a");
  }
  EXPECT_EQ(titles,
            (std::multiset<std::string>{"Work", "Family", "sub", "Lord of the Rings", "Familie"}));
}

// The same account kept by two stores gives each event once, the earlier
// store's; within one store two calendars may both hold an event (an
// invitation in a shared calendar and one's own).
TEST(EventStore, AUidOfAnEarlierStoreIsThatStoresEvent) {
  auto text = [](std::string_view title) {
    return ics(vevent("UID:meeting\r\nDTSTART:20240601T120000Z\r\nSUMMARY:" + std::string(title) +
                      "\r\n"));
  };
  auto calendar = [](std::string title, std::string item, std::size_t store) {
    platform::stores::Calendar c;
    c.title = std::move(title);
    c.texts = {std::move(item)};
    c.store = store;
    return c;
  };
  EventStore store({calendar("Desktop", text("First"), 0), calendar("Shared", text("Second"), 0),
                    calendar("Profile", text("Third"), 1), calendar("Files", text("Fourth"), 3)});
  std::vector<std::string> seen;
  for (const auto& e : store.eventsMatching(utc(2024, 5, 1), utc(2024, 7, 1))) {
    seen.push_back(e.calendar->title + ":" + *e.title);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Desktop:First", "Shared:Second"}));
}

// The VTIMEZONE that calendar programs write for Berlin: yearly observances.
const char* berlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0200\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
    "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
    "END:VTIMEZONE\r\n";

// A wall-clock time that a change skips takes the offset before the change;
// one that occurs twice means the first of the two; one-off and recurring
// events alike, through the file's VTIMEZONE, a zone known by name, or the
// user's zone for floating times.
TEST(EventStore, DaylightSavingGapsAndFoldsTakeTheOffsetBeforeTheChange) {
  struct Case {
    const char* name;
    std::string zones;  // VTIMEZONEs in the file
    std::string start;  // DTSTART with its parameters
    const char* rule;   // or ""
    Date windowStart, windowEnd;
    std::vector<std::string> starts;
  } cases[] = {
      {"weekly through the spring gap",
       berlinZone,
       "DTSTART;TZID=Europe/Berlin:20240324T023000",
       "FREQ=WEEKLY;COUNT=3",
       utc(2024, 3, 1),
       utc(2024, 5, 1),
       {"2024-03-24T01:30:00Z", "2024-03-31T01:30:00Z", "2024-04-07T00:30:00Z"}},
      {"weekly, zone by name",
       "",
       "DTSTART;TZID=Europe/Berlin:20240324T023000",
       "FREQ=WEEKLY;COUNT=3",
       utc(2024, 3, 1),
       utc(2024, 5, 1),
       {"2024-03-24T01:30:00Z", "2024-03-31T01:30:00Z", "2024-04-07T00:30:00Z"}},
      {"daily through the spring gap",
       berlinZone,
       "DTSTART;TZID=Europe/Berlin:20240330T023000",
       "FREQ=DAILY;COUNT=4",
       utc(2024, 3, 1),
       utc(2024, 5, 1),
       {"2024-03-30T01:30:00Z", "2024-03-31T01:30:00Z", "2024-04-01T00:30:00Z",
        "2024-04-02T00:30:00Z"}},
      {"one-off in the gap",
       berlinZone,
       "DTSTART;TZID=Europe/Berlin:20240331T023000",
       "",
       utc(2024, 3, 1),
       utc(2024, 5, 1),
       {"2024-03-31T01:30:00Z"}},
      {"one-off in the gap, zone by name",
       "",
       "DTSTART;TZID=Europe/Berlin:20240331T023000",
       "",
       utc(2024, 3, 1),
       utc(2024, 5, 1),
       {"2024-03-31T01:30:00Z"}},
      {"one-off in the autumn fold",
       berlinZone,
       "DTSTART;TZID=Europe/Berlin:20241027T023000",
       "",
       utc(2024, 10, 1),
       utc(2024, 11, 1),
       {"2024-10-27T00:30:00Z"}},
      {"daily through the fold",
       "",
       "DTSTART;TZID=Europe/Berlin:20241026T023000",
       "FREQ=DAILY;COUNT=3",
       utc(2024, 10, 1),
       utc(2024, 11, 1),
       {"2024-10-26T00:30:00Z", "2024-10-27T00:30:00Z", "2024-10-28T01:30:00Z"}},
      {"floating in the user's gap",
       "",
       "DTSTART:20240310T023000",
       "",
       utc(2024, 3, 1),
       utc(2024, 4, 1),
       {"2024-03-10T07:30:00Z"}},
      {"floating in the user's fold",
       "",
       "DTSTART:20241103T013000",
       "",
       utc(2024, 10, 1),
       utc(2024, 12, 1),
       {"2024-11-03T05:30:00Z"}},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    std::string body = "UID:dst\r\n" + c.start + "\r\n";
    if (*c.rule) body += "RRULE:" + std::string(c.rule) + "\r\n";
    dir.write("cal/e.ics", ics(c.zones + vevent(body)));
    EXPECT_EQ(startsOf(eventsIn(dir, c.windowStart, c.windowEnd)), c.starts) << c.name;
  }
}

// Steps of rules that libical gets wrong on its own.
TEST(EventStore, RulesThatLibicalMisreads) {
  struct Case {
    const char* name;
    const char* start;
    const char* rule;
    Date windowStart, windowEnd;
    std::size_t count;
    std::vector<std::string> firstStarts;
  } cases[] = {
      // The 5-hour steps meet the three hours on one day in five.
      {"hourly steps with BYHOUR",
       "20231231T230000Z",
       "FREQ=HOURLY;INTERVAL=5;BYHOUR=9,14,19",
       utc(2024, 1, 1),
       utc(2024, 4, 10),
       60,
       {"2024-01-01T09:00:00Z", "2024-01-01T14:00:00Z", "2024-01-01T19:00:00Z",
        "2024-01-06T09:00:00Z"}},
      {"yearly on a day of every month",
       "20240115T090000Z",
       "FREQ=YEARLY;BYMONTHDAY=15",
       utc(2024, 1, 1),
       utc(2024, 12, 31),
       12,
       {"2024-01-15T09:00:00Z", "2024-02-15T09:00:00Z"}},
      {"yearly on a negative day of every month",
       "20240131T090000Z",
       "FREQ=YEARLY;BYMONTHDAY=-1;COUNT=3",
       utc(2024, 1, 1),
       utc(2024, 12, 31),
       3,
       {"2024-01-31T09:00:00Z", "2024-02-29T09:00:00Z", "2024-03-31T09:00:00Z"}},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    dir.write("cal/e.ics", ics(vevent("UID:r\r\nDTSTART:" + std::string(c.start) +
                                      "\r\nRRULE:" + c.rule + "\r\n")));
    auto starts = startsOf(eventsIn(dir, c.windowStart, c.windowEnd));
    EXPECT_EQ(starts.size(), c.count) << c.name;
    starts.resize(std::min(starts.size(), c.firstStarts.size()));
    EXPECT_EQ(starts, c.firstStarts) << c.name;
  }
}

// libical steps through every minute of a minutely rule and every hour of an
// hourly one, also those its BYxxx parts reject: the bound on its steps
// ends such rules instead of letting them run for many seconds.
TEST(EventStore, RulesThatLibicalWouldFollowForSecondsAreBounded) {
  testing_support::TempDir dir;
  dir.write("cal/e.ics", ics(vevent("UID:minutely\r\nDTSTART:20000101T090000Z\r\n"
                                    "RRULE:FREQ=MINUTELY;BYHOUR=9;COUNT=100000000\r\n") +
                             vevent("UID:never\r\nDTSTART:20240101T000000Z\r\n"
                                    "RRULE:FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30\r\n") +
                             vevent("UID:never-daily\r\nDTSTART:20240101T000000Z\r\n"
                                    "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30\r\n")));
  std::map<std::string, std::size_t> counts;
  for (const auto& e : eventsIn(dir, utc(2024, 1, 1), utc(2028, 1, 1)))
    ++counts[*e.eventIdentifier];
  // The counted rule is left where the bound stops it, long before the
  // window; the others yield their DTSTART alone.
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"never", 1}, {"never-daily", 1}}));
}

// libical trims text values; the store keeps them as written, folded or not.
TEST(EventStore, TextIsKeptAsWritten) {
  testing_support::TempDir dir;
  dir.write("cal/t.ics",
            ics(vevent("UID:t\r\nDTSTART:20240601T120000Z\r\nLOCATION: \r\n"
                       "SUMMARY:  two spaces \r\nDESCRIPTION:tab\tand a fold \r\n  \r\n") +
                vevent("UID:u\r\nDTSTART:20240601T130000Z\r\nLOCATION;LANGUAGE=en:\\\\ \r\n"
                       "SUMMARY;X-NOTE=\"a: b\": quoted\r\ndescription:\\n\r\n") +
                // Folds before the colon and inside the name: unfolding takes the line
                // break and one blank, nothing more.
                vevent("UID:v\r\nDTSTART:20240601T140000Z\r\nSUMMARY\r\n : Event 2\r\n"
                       "LOCA\r\n TION;LANGUAGE=en\r\n :  hall\r\nDESCRIPTION\r\n\t:\tx\r\n")));
  auto events = eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].title, " Event 2");
  EXPECT_EQ(events[2].location, "  hall");
  EXPECT_EQ(events[2].notes, "\tx");
  EXPECT_EQ(events[0].location, " ");
  EXPECT_EQ(events[0].title, "  two spaces ");
  EXPECT_EQ(events[0].notes, "tab\tand a fold  ");
  EXPECT_EQ(events[1].location, "\\ ");
  EXPECT_EQ(events[1].title, " quoted");
  EXPECT_EQ(events[1].notes, "\n");
}

TEST(EventStore, TzidsNameTheirZoneInTheFormsThatProgramsWrite) {
  testing_support::TempDir dir;
  dir.write("cal/z.ics",
            ics(vevent("UID:tokyo\r\nDTSTART;TZID=/mozilla.org/20050126_1/Asia/Tokyo:"
                       "20240601T090000\r\n") +
                vevent("UID:berlin\r\nDTSTART;TZID=/freeassociation.sourceforge.net/Tzfile/"
                       "Europe/Berlin:20240601T090000\r\n") +
                vevent("UID:unknown\r\nDTSTART;TZID=/example.org/Nowhere/Atlantis:"
                       "20240601T090000\r\n") +
                // The globally unique form, as Google writes it.
                vevent("UID:new-york\r\nDTSTART;TZID=/America/New_York:20240601T090000\r\n") +
                vevent("UID:salta\r\nDTSTART;TZID=/softwarestudio.org/Olson_20011030_5/America/"
                       "Argentina/Salta:20240601T090000\r\n") +
                // Windows zones, as Outlook and Exchange name them without a VTIMEZONE.
                vevent("UID:pacific\r\nDTSTART;TZID=Pacific Standard Time:20240601T090000\r\n") +
                vevent("UID:w-europe\r\nDTSTART;TZID=\"W. Europe Standard Time\":"
                       "20240601T090000\r\n") +
                vevent("UID:eastern\r\nDTSTART;TZID=\"(UTC-05:00) Eastern Time (US & Canada)\":"
                       "20240601T090000\r\n") +
                vevent("UID:exchange-utc\r\nDTSTART;TZID=\"tzone://Microsoft/Utc\":"
                       "20240601T090000\r\n") +
                vevent("UID:blanks\r\nDTSTART;TZID= Asia/Tokyo :20240601T090000\r\n")));
  // Outlook's "TZID= 1" names the file's VTIMEZONE whose TZID is 1.
  dir.write("cal/outlook.ics",
            ics("BEGIN:VTIMEZONE\r\nTZID:1\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
                "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n" +
                vevent("UID:one\r\nDTSTART;TZID= 1:20240601T090000\r\n")));
  std::map<std::string, std::string> starts;
  for (const auto& e : eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1))) {
    starts[*e.eventIdentifier] = iso8601String(*e.startDate);
  }
  EXPECT_EQ(starts, (std::map<std::string, std::string>{{"tokyo", "2024-06-01T00:00:00Z"},
                                                        {"berlin", "2024-06-01T07:00:00Z"},
                                                        {"new-york", "2024-06-01T13:00:00Z"},
                                                        {"salta", "2024-06-01T12:00:00Z"},
                                                        {"pacific", "2024-06-01T16:00:00Z"},
                                                        {"w-europe", "2024-06-01T07:00:00Z"},
                                                        {"eastern", "2024-06-01T13:00:00Z"},
                                                        {"exchange-utc", "2024-06-01T09:00:00Z"},
                                                        {"blanks", "2024-06-01T00:00:00Z"},
                                                        {"one", "2024-06-01T06:00:00Z"},
                                                        // floating, in New York
                                                        {"unknown", "2024-06-01T13:00:00Z"}}));
}

TEST(EventStore, NamesThatAreNotUtf8BecomeValidText) {
  testing_support::TempDir dir;
  dir.write("Caf\xe9/Ren\xe9.ics", ics(vevent("DTSTART:20240601T120000Z\r\n")));
  dir.write("plain/a.ics", ics(vevent("UID:a\r\nDTSTART:20240601T130000Z\r\n")));
  auto events = eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].calendar->title, "Caf\uFFFD");
  EXPECT_EQ(events[0].calendarItemIdentifier, "Ren\uFFFD");
  EXPECT_EQ(events[1].calendar->title, "plain");
}

// Overrides may lie in another file of the collection than their master.
TEST(EventStore, OverridesInOtherFilesReplaceTheirOccurrence) {
  testing_support::TempDir dir;
  dir.write("cal/b-override.ics",
            ics(vevent("UID:m\r\nRECURRENCE-ID:20240602T090000Z\r\nSUMMARY:Moved\r\n"
                       "DTSTART:20240602T150000Z\r\n")));
  dir.write("cal/a-master.ics", ics(vevent("UID:m\r\nSUMMARY:Daily\r\nDTSTART:20240601T090000Z\r\n"
                                           "RRULE:FREQ=DAILY;COUNT=3\r\n")));
  auto events = eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1));
  std::vector<std::string> seen;
  for (const auto& e : events) seen.push_back(*e.title + " " + iso8601String(*e.startDate));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Daily 2024-06-01T09:00:00Z", "Moved 2024-06-02T15:00:00Z",
                                      "Daily 2024-06-03T09:00:00Z"}));
}

// A stray END:VEVENT closes the VCALENDAR early in libical's reading; the
// events after it, and the VEVENT of a file without VCALENDAR, still count,
// with the file's zones.
TEST(EventStore, EventsOutsideTheirCalendarStillCount) {
  testing_support::TempDir dir;
  dir.write("cal/stray.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + std::string(berlinZone) + "END:VEVENT\r\n" +
                vevent("UID:after\r\nDTSTART;TZID=Europe/Berlin:20240601T090000\r\n") +
                "END:VCALENDAR\r\n");
  dir.write("cal/bare.ics", vevent("UID:bare\r\nDTSTART:20240602T090000Z\r\n"));
  std::map<std::string, std::string> starts;
  for (const auto& e : eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1))) {
    starts[*e.eventIdentifier] = iso8601String(*e.startDate);
  }
  EXPECT_EQ(starts, (std::map<std::string, std::string>{{"after", "2024-06-01T07:00:00Z"},
                                                        {"bare", "2024-06-02T09:00:00Z"}}));
}

std::vector<std::string> titlesAndStarts(const std::vector<Event>& events) {
  std::vector<std::string> seen;
  for (const auto& e : events) {
    seen.push_back(e.title.value_or("?") + " " + iso8601String(*e.startDate));
  }
  return seen;
}

// iTIP messages and servers' exports hold one UID several times: of several
// copies of one event, or of one override, the highest SEQUENCE counts, then
// the latest DTSTAMP, then the first; in one file or in several.
TEST(EventStore, OfSeveralCopiesTheLatestVersionCounts) {
  auto copy = [](const char* sequence, const char* stamp, const char* title) {
    return "BEGIN:VEVENT\r\nUID:x\r\nDTSTAMP:" + std::string(stamp) + "\r\nSEQUENCE:" + sequence +
           "\r\nSUMMARY:" + title +
           "\r\nDTSTART:20240603T090000Z\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n";
  };
  const std::string older = copy("1", "20240101T000000Z", "First version");
  const std::string newer = copy("3", "20240101T000000Z", "Updated version");
  const std::string restamped = copy("3", "20240102T000000Z", "Restamped");
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string title;
  } cases[] = {
      {"the older first", {ics(older + newer)}, "Updated version"},
      {"the newer first", {ics(newer + older)}, "Updated version"},
      {"in two files", {ics(newer), ics(older)}, "Updated version"},
      {"one sequence, a later stamp", {ics(newer + restamped)}, "Restamped"},
      {"equal copies: the first", {ics(newer + newer + older)}, "Updated version"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      dir.write("cal/" + std::to_string(i) + ".ics", c.files[i]);
    }
    EXPECT_EQ(titlesAndStarts(eventsIn(dir, utc(2024, 6, 1), utc(2024, 7, 1))),
              (std::vector<std::string>{c.title + " 2024-06-03T09:00:00Z",
                                        c.title + " 2024-06-04T09:00:00Z"}))
        << c.name;
  }
}

TEST(EventStore, AnOverrideIsOneInstanceOfTheLatestVersion) {
  testing_support::TempDir dir;
  const std::string master =
      "UID:w\r\nSUMMARY:Weekly\r\nDTSTART;VALUE=DATE:20240805\r\nRRULE:FREQ=WEEKLY\r\n";
  dir.write("cal/w.ics",
            ics(vevent(master) +
                // An override that carries the master's rule is still one instance.
                vevent("UID:w\r\nSUMMARY:Tuesday\r\nRECURRENCE-ID;VALUE=DATE:20240826\r\n"
                       "DTSTART;VALUE=DATE:20240827\r\nRRULE:FREQ=WEEKLY\r\n") +
                // Two copies of one override are one occurrence, the higher SEQUENCE's.
                vevent("UID:w\r\nSEQUENCE:2\r\nSUMMARY:Moved again\r\n"
                       "RECURRENCE-ID;VALUE=DATE:20240812\r\nDTSTART;VALUE=DATE:20240814\r\n") +
                vevent("UID:w\r\nSEQUENCE:1\r\nSUMMARY:Moved\r\n"
                       "RECURRENCE-ID;VALUE=DATE:20240812\r\nDTSTART;VALUE=DATE:20240813\r\n")));
  EXPECT_EQ(
      titlesAndStarts(eventsIn(dir, utc(2024, 8, 1), utc(2024, 9, 3))),
      (std::vector<std::string>{"Weekly 2024-08-05T04:00:00Z", "Moved again 2024-08-14T04:00:00Z",
                                "Weekly 2024-08-19T04:00:00Z", "Tuesday 2024-08-27T04:00:00Z",
                                "Weekly 2024-09-02T04:00:00Z"}));
}

// RECURRENCE-ID;RANGE=THISANDFUTURE changes that occurrence and every later
// one: their start moves as its start moved, and they take its length and
// texts; a later single override still replaces its own occurrence.
TEST(EventStore, AnOverrideForThisAndFutureChangesEveryLaterOccurrence) {
  const std::string master = vevent(
      "UID:t\r\nSUMMARY:Old\r\nDTSTART:20240603T090000Z\r\nDTEND:20240603T100000Z\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=6\r\n");
  const std::string fromThird = vevent(
      "UID:t\r\nSUMMARY:New\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20240617T090000Z\r\n"
      "DTSTART:20240618T083000Z\r\nDTEND:20240618T090000Z\r\n");
  const std::string fifth = vevent(
      "UID:t\r\nSUMMARY:Single\r\nRECURRENCE-ID:20240701T090000Z\r\n"
      "DTSTART:20240701T120000Z\r\nDTEND:20240701T130000Z\r\n");
  const std::vector<std::string> expected{
      "Old 2024-06-03T09:00:00Z", "Old 2024-06-10T09:00:00Z",    "New 2024-06-18T08:30:00Z",
      "New 2024-06-25T08:30:00Z", "Single 2024-07-01T12:00:00Z", "New 2024-07-09T08:30:00Z"};
  for (bool oneFile : {true, false}) {
    testing_support::TempDir dir;
    if (oneFile) {
      dir.write("cal/t.ics", ics(master + fifth + fromThird));
    } else {
      dir.write("cal/a.ics", ics(fromThird));
      dir.write("cal/b.ics", ics(master + fifth));
    }
    auto events = eventsIn(dir, utc(2024, 6, 1), utc(2024, 8, 1));
    EXPECT_EQ(titlesAndStarts(events), expected) << oneFile;
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[3].endDate, utc(2024, 6, 25, 9)) << oneFile;
  }
  // An occurrence that the change moves into the window counts; one it moves
  // out of it does not.
  testing_support::TempDir dir;
  dir.write("cal/t.ics", ics(master + fromThird));
  EXPECT_EQ(titlesAndStarts(eventsIn(dir, utc(2024, 6, 25, 8), utc(2024, 7, 2, 9))),
            (std::vector<std::string>{"New 2024-06-25T08:30:00Z", "New 2024-07-02T08:30:00Z"}));
}

// EXRULE, deprecated but still written, takes out what it yields, DTSTART
// too when the rule matches it.
TEST(EventStore, ExceptionRulesTakeOutWhatTheyYield) {
  testing_support::TempDir dir;
  dir.write("cal/x.ics",
            ics(vevent("UID:weekdays\r\nSUMMARY:Weekdays\r\nDTSTART:20240601T090000Z\r\n"
                       "RRULE:FREQ=DAILY;COUNT=10\r\nEXRULE:FREQ=WEEKLY;BYDAY=SA,SU\r\n") +
                vevent("UID:odd\r\nSUMMARY:Odd\r\nDTSTART:20240701T090000Z\r\n"
                       "RRULE:FREQ=DAILY;COUNT=6\r\nEXRULE:FREQ=DAILY;INTERVAL=2;COUNT=2\r\n")));
  EXPECT_EQ(
      titlesAndStarts(eventsIn(dir, utc(2024, 5, 1), utc(2024, 8, 1))),
      (std::vector<std::string>{"Weekdays 2024-06-03T09:00:00Z", "Weekdays 2024-06-04T09:00:00Z",
                                "Weekdays 2024-06-05T09:00:00Z", "Weekdays 2024-06-06T09:00:00Z",
                                "Weekdays 2024-06-07T09:00:00Z", "Weekdays 2024-06-10T09:00:00Z",
                                "Odd 2024-07-02T09:00:00Z", "Odd 2024-07-04T09:00:00Z",
                                "Odd 2024-07-05T09:00:00Z", "Odd 2024-07-06T09:00:00Z"}));
}

// A calendar cut off before its end (a download that broke off) keeps every
// component that is complete.
TEST(EventStore, AFileCutOffKeepsItsCompleteEvents) {
  testing_support::TempDir dir;
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + std::string(berlinZone);
  dir.write("cal/no-end.ics",
            head + vevent("UID:a\r\nDTSTART;TZID=Europe/Berlin:20240601T090000\r\n"));
  dir.write("cal/cut.ics", head + vevent("UID:b\r\nDTSTART:20240602T090000Z\r\n") +
                               "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20240603T09");
  std::map<std::string, std::string> starts;
  for (const auto& e : eventsIn(dir, utc(2024, 5, 1), utc(2024, 7, 1))) {
    starts[*e.eventIdentifier] = iso8601String(*e.startDate);
  }
  EXPECT_EQ(starts, (std::map<std::string, std::string>{{"a", "2024-06-01T07:00:00Z"},
                                                        {"b", "2024-06-02T09:00:00Z"}}));
}

// The weekly series that a calendar application exports one file each: the
// series alone, its only VEVENT marked as an override of an instance in 1970
// that is not on its rule. With no master there is no recurrence set for it
// to pick from, so it is a series of its own; an override without a master
// and without a rule stays one instance.
TEST(EventStore, AnOverrideWithoutItsMasterIsASeriesWhenItHasARule) {
  testing_support::TempDir dir;
  dir.write("work/standup.ics",
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Calendar Export//EN\r\n"
            "CALSCALE:GREGORIAN\r\n" +
                std::string(berlinZone) +
                "BEGIN:VEVENT\r\nUID:5D2B7E1A-6C3F-4E0B-9A7D-1F2E3C4B5A69\r\n"
                "DTSTAMP:20240105T101500Z\r\nCREATED:20240105T101500Z\r\n"
                "RECURRENCE-ID;TZID=Europe/Berlin:19700101T000000\r\n"
                "DTSTART;TZID=Europe/Berlin:20240108T093000\r\n"
                "DTEND;TZID=Europe/Berlin:20240108T094500\r\n"
                "RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20240129T083000Z\r\n"
                "SUMMARY:Standup\r\nSEQUENCE:0\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  dir.write("work/moved.ics", ics(vevent("UID:moved\r\nSUMMARY:Moved review\r\n"
                                         "RECURRENCE-ID;TZID=Europe/Berlin:20240110T140000\r\n"
                                         "DTSTART;TZID=Europe/Berlin:20240111T140000\r\n")));
  EXPECT_EQ(
      titlesAndStarts(eventsIn(dir, utc(2024, 1, 1), utc(2024, 3, 1))),
      (std::vector<std::string>{"Standup 2024-01-08T08:30:00Z", "Moved review 2024-01-11T13:00:00Z",
                                "Standup 2024-01-15T08:30:00Z", "Standup 2024-01-22T08:30:00Z",
                                "Standup 2024-01-29T08:30:00Z"}));
}

// Files of old Macintosh programs end their lines with a CR alone; a
// program's "TZID=" with nothing after it names no zone, as if it were not
// there (the time is the user's).
TEST(EventStore, BareCarriageReturnsAndEmptyTzids) {
  testing_support::TempDir dir;
  std::string old =
      "BEGIN:VCALENDAR\rVERSION:2.0\rPRODID:-//Old Planner//EN\rBEGIN:VEVENT\r"
      "UID:cr-only\rDTSTAMP:20240101T000000Z\rDTSTART:20240603T090000Z\r"
      "DTEND:20240603T100000Z\rSUMMARY:Dentist\rDESCRIPTION:Bring the forms,\r"
      " please\rEND:VEVENT\rEND:VCALENDAR\r";
  dir.write("old/planner.ics", old);
  dir.write("sync/empty-tzid.ics",
            ics(std::string(berlinZone) +
                vevent("UID:empty-tzid\r\nSUMMARY:Call\r\nDTSTART;TZID=:20240604T090000\r\n"
                       "DTEND;TZID=:20240604T093000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
                       "EXDATE;TZID=:20240605T090000\r\n")));
  std::vector<std::string> found;
  for (const auto& e : eventsIn(dir, utc(2024, 6, 1), utc(2024, 7, 1))) {
    found.push_back(*e.eventIdentifier + " " + *e.title + " " + iso8601String(*e.startDate) + "/" +
                    iso8601String(*e.endDate) + e.notes.value_or(""));
  }
  EXPECT_EQ(found,
            (std::vector<std::string>{
                "cr-only Dentist 2024-06-03T09:00:00Z/2024-06-03T10:00:00ZBring the forms,please",
                "empty-tzid Call 2024-06-04T13:00:00Z/2024-06-04T13:30:00Z",
                "empty-tzid Call 2024-06-06T13:00:00Z/2024-06-06T13:30:00Z"}));
}

}  // namespace
}  // namespace platform::calendar
