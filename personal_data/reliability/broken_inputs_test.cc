// vessik-personal-data on broken stores: malformed vCards and iCalendar files,
// bad dates, and recurrence rules without end, among them one that repeats
// every second over the widest window. Each run is a real process with a time
// and a memory bound. Whatever the files hold, the tool ends by itself with
// one of its own outcomes, never dies of a signal, and the sanitizers report
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/json.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Env;

// Generous for a sanitized build on a busy machine; a rule that is expanded
// without bound takes minutes or runs out of memory instead.
constexpr auto timeBound = 120s;
// The sanitizer's allocator ends the process beyond this much resident memory.
constexpr int memoryBoundMiB = 1500;
// Every event expands to at most this many occurrences in one window.
constexpr std::size_t occurrenceCap = 100000;

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator() & 0xff);
  return bytes;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// A store of its own for each run: both permissions granted, no dialog.
struct Sandbox : testing_support::Sandbox {
  Sandbox() { decide("contacts=authorized\ncalendar=authorized\n"); }

  testing_support::RunResult run(std::vector<std::string> args) const {
    Env all = env();
    all["ASAN_OPTIONS"] = platform::environment::variable("ASAN_OPTIONS").value_or("") +
                          ":hard_rss_limit_mb=" + std::to_string(memoryBoundMiB);
    return testing_support::run(PERSONAL_DATA_BIN,
                                {.args = std::move(args), .env = all, .timeout = timeBound});
  }
};

bool sanitizerSpoke(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error") != std::string::npos;
}

// Checks that the run ended by itself, and returns its document when it
// printed one: the only other outcome allowed is `failureLine` with code 1.
std::optional<platform::json::Value> documentOf(const testing_support::RunResult& r,
                                                const std::string& member, bool mayFail = false) {
  EXPECT_FALSE(r.timedOut) << "still running after the time bound";
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_FALSE(sanitizerSpoke(r.err)) << r.err.substr(0, 300);
  if (r.timedOut || r.signal != 0 || sanitizerSpoke(r.err)) return std::nullopt;
  if (mayFail && r.exitCode == 1) {
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(member + ": ") && r.err.ends_with("\n") &&
                r.err.find('\n') == r.err.size() - 1)
        << r.err;
    return std::nullopt;
  }
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with("\n") && r.out.find('\n') == r.out.size() - 1) << "one line";
  auto document = platform::json::read(r.out);
  EXPECT_TRUE(document.has_value()) << r.out.substr(0, 1000);
  if (!document) return std::nullopt;
  EXPECT_EQ(document->size(), 1u);
  EXPECT_TRUE((*document)[member].is_array()) << r.out.substr(0, 1000);
  return std::move(*document);
}

// --- Contacts

struct BrokenCards {
  const char* test;
  std::function<std::string()> bytes;
};

std::ostream& operator<<(std::ostream& out, const BrokenCards& c) { return out << c.test; }

const BrokenCards brokenCards[] = {
    {"UnterminatedBegin",
     [] {
       return crlf({"BEGIN:VCARD", "VERSION:3.0", "FN:Open Ended"});
     }},
    {"EndWithoutBegin",
     [] {
       return crlf({"VERSION:3.0", "FN:Nobody", "END:VCARD"});
     }},
    {"CardInsideACard",
     [] {
       return crlf({"BEGIN:VCARD", "VERSION:3.0", "BEGIN:VCARD", "FN:Inner", "END:VCARD",
                    "FN:Outer", "END:VCARD"});
     }},
    {"BadBirthdays",
     [] {
       std::string out;
       for (const char* day : {"1990-13-45", "--0230", "99999999", "", "0000-00-00", "--1301",
                               "19900101T256161Z", "-1990-01-01"}) {
         out += crlf({"BEGIN:VCARD", "VERSION:4.0", std::string("UID:bday-") + day, "FN:Born",
                      std::string("BDAY:") + day, "END:VCARD"});
       }
       return out;
     }},
    {"UnknownVersion",
     [] {
       return crlf({"BEGIN:VCARD", "VERSION:9.9", "FN:Future", "END:VCARD"});
     }},
    {"FoldedLineAtTheStart",
     [] {
       return crlf({" continued", "BEGIN:VCARD", "VERSION:3.0", "FN:X", "END:VCARD"});
     }},
    {"QuotedPrintableCutAtTheEnd",
     [] { return "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:abc="; }},
    {"Base64PhotoOfGarbage",
     [] {
       return crlf({"BEGIN:VCARD", "VERSION:3.0", "FN:Pictured",
                    "PHOTO;ENCODING=b;TYPE=JPEG:!!!!not base64 at all====", "END:VCARD"});
     }},
    {"NotUtf8",
     [] {
       return crlf({"BEGIN:VCARD", "VERSION:3.0", "FN:Bad \xff\xfe bytes", "N:\xc3;\xe2\x82;;;",
                    "END:VCARD"});
     }},
    {"MegabyteName",
     [] {
       return crlf({"BEGIN:VCARD", "VERSION:3.0", "FN:" + std::string(1 << 20, 'n'), "END:VCARD"});
     }},
    {"AddressOfAHundredParts",
     [] {
       std::string adr = "ADR:";
       for (int i = 0; i < 100; ++i) adr += "part" + std::to_string(i) + ";";
       return crlf(
           {"BEGIN:VCARD", "VERSION:3.0", "FN:Far Away", adr, "TEL:tel:", "EMAIL:", "END:VCARD"});
     }},
    {"NulBytes",
     [] { return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:a\0b\r\nEND:VCARD\r\n", 38); }},
    {"RandomBytes", [] { return randomBytes(8192, 5); }},
    {"Empty", [] { return std::string(); }},
};

class BrokenContacts : public testing::TestWithParam<BrokenCards> {};

TEST_P(BrokenContacts, EndWithTheContactsDocumentOrTheirFailureLine) {
  Sandbox sandbox;
  sandbox.dir.write("contacts/broken.vcf", GetParam().bytes());
  // A sound card beside the broken file is still read.
  sandbox.dir.write("contacts/sound.vcf", crlf({"BEGIN:VCARD", "VERSION:3.0", "UID:sound",
                                                "FN:Sound Card", "END:VCARD"}));
  auto r = sandbox.run({"contacts"});
  auto document = documentOf(r, "contacts", /*mayFail=*/true);
  if (!document) return;
  bool soundFound = false;
  for (const auto& contact : (*document)["contacts"]) {
    EXPECT_TRUE(contact["id"].is_string() && contact["name"].is_string()) << contact.dump();
    soundFound = soundFound || contact["id"] == "sound";
  }
  EXPECT_TRUE(soundFound) << r.out.substr(0, 1000);
}

INSTANTIATE_TEST_SUITE_P(PersonalData, BrokenContacts, testing::ValuesIn(brokenCards),
                         [](const auto& testCase) { return std::string(testCase.param.test); });

// --- Calendars

std::string calendar(const std::vector<std::string>& eventLines) {
  std::vector<std::string> lines = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//test//broken//EN"};
  lines.insert(lines.end(), eventLines.begin(), eventLines.end());
  lines.push_back("END:VCALENDAR");
  return crlf(lines);
}

std::vector<std::string> event(const std::string& uid, const std::vector<std::string>& lines) {
  std::vector<std::string> out = {"BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:20240101T000000Z",
                                  "SUMMARY:" + uid};
  out.insert(out.end(), lines.begin(), lines.end());
  out.push_back("END:VEVENT");
  return out;
}

struct BrokenCalendar {
  const char* test;
  std::function<std::string()> bytes;
  // The most occurrences of one event that the window may hold, when the test
  // knows it: the cap, for rules that yield more.
  std::optional<std::size_t> occurrencesOf;
};

std::ostream& operator<<(std::ostream& out, const BrokenCalendar& c) { return out << c.test; }

const BrokenCalendar brokenCalendars[] = {
    {"UnterminatedCalendar",
     [] {
       return crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT", "UID:open",
                    "DTSTART:20260101T100000Z"});
     }},
    {"UnterminatedEvent",
     [] {
       return crlf({"BEGIN:VCALENDAR", "VERSION:2.0", "BEGIN:VEVENT", "UID:open",
                    "DTSTART:20260101T100000Z", "END:VCALENDAR"});
     }},
    {"BadDates",
     [] {
       std::vector<std::string> lines;
       int n = 0;
       for (const char* start :
            {"DTSTART:20261345T250000Z", "DTSTART:notadate", "DTSTART;VALUE=DATE:2026-01-01",
             "DTSTART:00000000T000000Z", "DTSTART:99991231T235959Z",
             "DTSTART;TZID=Nowhere/Atlantis:20260101T100000",
             "DTSTART:", "DTSTART;VALUE=DATE:20260230"}) {
         auto e = event("bad-date-" + std::to_string(n++), {start, "DTEND:20250101T000000Z"});
         lines.insert(lines.end(), e.begin(), e.end());
       }
       return calendar(lines);
     }},
    {"EndBeforeStartAndAbsurdDuration",
     [] {
       auto a = event("backwards", {"DTSTART:20260101T100000Z", "DTEND:20200101T100000Z"});
       auto b = event("long", {"DTSTART:20260101T100000Z", "DURATION:P99999999W"});
       auto c = event("negative", {"DTSTART:20260101T100000Z", "DURATION:-P5D"});
       a.insert(a.end(), b.begin(), b.end());
       a.insert(a.end(), c.begin(), c.end());
       return calendar(a);
     }},
    {"DailyRuleWithoutEnd",
     [] {
       return calendar(
           event("daily", {"DTSTART:20200101T090000Z", "DURATION:PT1H", "RRULE:FREQ=DAILY"}));
     },
     3001},
    // Every second for ever: far more than the cap over 3000 days.
    {"SecondlyRuleWithoutEndOverTheWidestWindow",
     [] {
       return calendar(event("secondly", {"DTSTART:20200101T000000Z", "RRULE:FREQ=SECONDLY"}));
     },
     occurrenceCap},
    {"SecondlyRuleStartingInTheWindow",
     [] {
       return calendar(event("secondly", {"DTSTART:20260101T000000Z", "RRULE:FREQ=SECONDLY"}));
     },
     occurrenceCap},
    {"SecondlyRuleUntilFarFuture",
     [] {
       return calendar(event(
           "until", {"DTSTART:20000101T000000Z", "RRULE:FREQ=SECONDLY;UNTIL=20991231T000000Z"}));
     },
     occurrenceCap},
    {"RuleThatNeverOccurs",
     [] {
       return calendar(event(
           "never", {"DTSTART:20200101T090000Z", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"}));
     },
     1},
    // libical steps through every minute and every hour that the BY parts
    // reject; the bound on its steps ends these.
    {"MinutelyRuleWithByHourAndAHugeCount",
     [] {
       return calendar(event("minutely", {"DTSTART:20000101T090000Z",
                                          "RRULE:FREQ=MINUTELY;BYHOUR=9;COUNT=100000000"}));
     },
     1},
    {"HourlyRuleThatNeverOccurs",
     [] {
       return calendar(event(
           "never", {"DTSTART:20200101T000000Z", "RRULE:FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30"}));
     },
     1},
    // Each of its steps is an occurrence: counted to the window, not followed.
    {"DailyRuleCountedFromTheYearOne",
     [] {
       return calendar(
           event("ancient", {"DTSTART:00010101T090000Z", "RRULE:FREQ=DAILY;COUNT=1000000000"}));
     },
     3001},
    {"StrayEndsAndBlankTexts",
     [] {
       std::vector<std::string> lines = {"END:VEVENT", "END:VCALENDAR", "END:VTIMEZONE"};
       auto e =
           event("after-stray", {"DTSTART:20260101T100000Z", "LOCATION:" + std::string(100000, ' '),
                                 "DESCRIPTION:\t \t", "END:VALARM"});
       lines.insert(lines.end(), e.begin(), e.end());
       lines.push_back("END:VEVENT");
       return calendar(lines);
     },
     1},
    {"RulesOfNonsense",
     [] {
       std::vector<std::string> lines;
       int n = 0;
       for (const char* rule :
            {"RRULE:FREQ=FOO", "RRULE:FREQ=DAILY;INTERVAL=0", "RRULE:FREQ=DAILY;INTERVAL=-1",
             "RRULE:FREQ=WEEKLY;BYDAY=XX", "RRULE:FREQ=MONTHLY;BYMONTHDAY=-40",
             "RRULE:FREQ=MINUTELY;BYSETPOS=0", "RRULE:FREQ=YEARLY;BYWEEKNO=54;BYDAY=MO",
             "RRULE:;;;", "RRULE:FREQ=DAILY;COUNT=-5", "RRULE:FREQ=DAILY;UNTIL=garbage"}) {
         auto e = event("nonsense-" + std::to_string(n++), {"DTSTART:20260101T100000Z", rule});
         lines.insert(lines.end(), e.begin(), e.end());
       }
       return calendar(lines);
     }},
    {"OverridesWithoutAMaster",
     [] {
       std::vector<std::string> lines;
       for (int i = 0; i < 50; ++i) {
         auto e = event("orphan", {"RECURRENCE-ID:202601" + std::string(i < 9 ? "0" : "") +
                                       std::to_string(i % 28 + 1) + "T100000Z",
                                   "DTSTART:20260101T100000Z"});
         lines.insert(lines.end(), e.begin(), e.end());
       }
       return calendar(lines);
     }},
    {"ExdateOfGarbage",
     [] {
       return calendar(event("exdates", {"DTSTART:20260101T100000Z", "RRULE:FREQ=DAILY;COUNT=3",
                                         "EXDATE:garbage,20260102T100000Z,", "RDATE:nonsense"}));
     },
     3},
    // A counted rule must be followed from its start to know where it ends;
    // this one starts years before the window and lasts beyond it. Every step
    // before the window is remembered, so memory grows with the steps.
    {"SecondlyRuleWithACountOfTwoBillion",
     [] {
       return calendar(
           event("counted", {"DTSTART:20000101T000000Z", "RRULE:FREQ=SECONDLY;COUNT=2000000000"}));
     },
     occurrenceCap},
    // A zone whose offset changes every second: resolving a time in it makes
    // libical list every change from the zone's start on.
    {"TimeZoneChangingEverySecond",
     [] {
       std::vector<std::string> lines = {
           "BEGIN:VTIMEZONE",         "TZID:Flicker",       "BEGIN:STANDARD",
           "DTSTART:19700101T000000", "TZOFFSETFROM:+0000", "TZOFFSETTO:+0100",
           "RRULE:FREQ=SECONDLY",     "END:STANDARD",       "END:VTIMEZONE"};
       auto e = event("flicker", {"DTSTART;TZID=Flicker:20260101T100000", "DURATION:PT1H"});
       lines.insert(lines.end(), e.begin(), e.end());
       return calendar(lines);
     }},
    {"RandomBytes", [] { return randomBytes(8192, 6); }},
    {"Empty", [] { return std::string(); }},
};

class BrokenCalendars : public testing::TestWithParam<BrokenCalendar> {};

TEST_P(BrokenCalendars, EndWithTheEventsDocumentInBoundedTimeAndMemory) {
  Sandbox sandbox;
  sandbox.dir.write("calendars/broken/broken.ics", GetParam().bytes());
  sandbox.dir.write("calendars/sound/sound.ics",
                    calendar(event("sound", {"DTSTART:20260101T100000Z", "DURATION:PT1H"})));
  // The widest window the tool accepts.
  auto r = sandbox.run({"events", "--past-days", "1500", "--future-days", "1500"});
  auto document = documentOf(r, "events");
  if (!document) return;
  std::map<std::string, std::size_t> occurrences;
  for (const auto& e : (*document)["events"]) {
    ASSERT_TRUE(e["id"].is_string() && e["start"].is_string()) << e.dump();
    const std::string id = e["id"];
    occurrences[id.substr(0, id.rfind('@'))]++;
  }
  EXPECT_EQ(occurrences["sound"], 1u) << "the sound calendar beside it is still read";
  for (const auto& [uid, count] : occurrences) {
    EXPECT_LE(count, occurrenceCap) << uid;
  }
  if (auto expected = GetParam().occurrencesOf) {
    // Only the broken file's one event is not named "sound".
    std::size_t most = 0;
    for (const auto& [uid, count] : occurrences) {
      if (uid != "sound") most = std::max(most, count);
    }
    if (*expected == occurrenceCap) {
      EXPECT_EQ(most, occurrenceCap) << "a rule that yields more stops at the cap";
    } else {
      EXPECT_LE(most, *expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PersonalData, BrokenCalendars, testing::ValuesIn(brokenCalendars),
                         [](const auto& testCase) { return std::string(testCase.param.test); });

}  // namespace
