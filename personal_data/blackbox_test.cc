// The built program as the host application runs it, on stores the tests write.
#include <gtest/gtest.h>
#include <time.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::Env;

// The sandbox and the event tests' own process both use this zone, so expected moments and the
// program's agree. It has to be a zone with daylight saving, as one test expects two different UTC
// hours for the same clock time.
constexpr const char* zone = "America/New_York";

// A permission store, contact and calendar collections of its own for each
// test, no dialog program, no graphical session and no desktop store, in the
// zone that the expected dates are written for.
struct Sandbox : testing_support::Sandbox {
  Sandbox() { timeZone = zone; }

  testing_support::RunResult run(std::vector<std::string> args, Env extra = {}) const {
    Env all = env();
    // Written after the sandbox's own entries, so a variable named in both takes the value from
    // `extra`. Tests use this to point the program at other collections or to change its zone.
    for (auto& [k, v] : extra) all[k] = v;
    return testing_support::run(PERSONAL_DATA_BIN, {.args = std::move(args), .env = all});
  }
};

TEST(PersonalDataCommandLine, RefusesWhatItDoesNotKnow) {
  struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{}, "usage: vessik-personal-data status|request <kind>|contacts|events\n"},
      {{"STATUS"}, "unknown command STATUS\n"},
      {{"statusx"}, "unknown command statusx\n"},
      {{""}, "unknown command \n"},
      {{"request"}, "request what? contacts or calendar\n"},
      {{"request", "Contacts"}, "request what? contacts or calendar\n"},
      {{"request", ""}, "request what? contacts or calendar\n"},
      {{"request", "speech"}, "request what? contacts or calendar\n"},
  };
  Sandbox sandbox;
  // Commands and kinds must match exactly: another case, a longer word or an empty string is
  // refused. Such mistakes end with code 2 and leave standard output empty, so the caller cannot
  // take the message for a document.
  for (const auto& c : cases) {
    auto r = sandbox.run(c.args);
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(PersonalDataStatus, ReportsBothWords) {
  struct {
    const char* user;
    const char* admin;
    const char* out;
  } cases[] = {
      {"", "", "{\"calendar\":\"not_determined\",\"contacts\":\"not_determined\"}\n"},
      {"contacts=authorized\ncalendar=write_only\n", "",
       "{\"calendar\":\"write_only\",\"contacts\":\"authorized\"}\n"},
      {"contacts=denied\ncalendar=authorized\n", "calendar=restricted\n",
       "{\"calendar\":\"restricted\",\"contacts\":\"denied\"}\n"},
  };
  // A service without a decision is not_determined. In the last case the user's store authorizes
  // the calendar while the administrator's restricts it, and the restriction wins; contacts, which
  // the administrator does not mention, keep the user's word.
  for (const auto& c : cases) {
    Sandbox sandbox;
    sandbox.decide(c.user, c.admin);
    // A further word after the command is ignored and does not make it a usage error.
    auto r = sandbox.run({"status", "ignored"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(PersonalDataRequest, ADecidedServiceAsksNothing) {
  Sandbox sandbox;
  sandbox.decide("calendar=denied\ncontacts=authorized\n");
  // Denied counts as decided just as authorized does. Either kind prints the words of both
  // services, and a denial still ends with code 0, so callers have to read the document and not
  // the exit code.
  for (const char* kind : {"calendar", "contacts"}) {
    auto r = sandbox.run({"request", kind, "further", "arguments"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "{\"calendar\":\"denied\",\"contacts\":\"authorized\"}\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(PersonalDataRequest, WithoutTerminalOrDisplayNothingIsDecided) {
  Sandbox sandbox;
  // setsid runs the program directly, not through Sandbox::run, so the environment is passed by
  // hand. With --wait, setsid returns the program's own exit code.
  Env env = sandbox.env();
  for (const char* kind : {"contacts", "calendar"}) {
    // A session of its own has no controlling terminal.
    auto r = testing_support::run(
        "/usr/bin/setsid", {.args = {"--wait", PERSONAL_DATA_BIN, "request", kind}, .env = env});
    EXPECT_EQ(r.exitCode, 0) << kind;
    EXPECT_EQ(r.out, "{\"calendar\":\"not_determined\",\"contacts\":\"not_determined\"}\n");
    EXPECT_EQ(r.err, "");
  }
  // Having no way to ask must not be stored as a refusal, or a later request with a terminal would
  // find the service decided and never ask.
  EXPECT_FALSE(fs::exists(sandbox.decisionsFile()));
}

TEST(PersonalDataRequest, AsksOnTheTerminalWithTheUsageSentence) {
  struct {
    const char* kind;
    const char* answer;
    const char* sentence;
    const char* out;
  } cases[] = {
      {"contacts", "y\n", "Vessik reads your contacts on this Mac",
       "{\"calendar\":\"not_determined\",\"contacts\":\"authorized\"}"},
      {"contacts", "n\n", "Vessik reads your contacts on this Mac",
       "{\"calendar\":\"not_determined\",\"contacts\":\"denied\"}"},
      {"calendar", "y\n", "Vessik reads your calendar on this Mac",
       "{\"calendar\":\"authorized\",\"contacts\":\"not_determined\"}"},
      {"calendar", "n\n", "Vessik reads your calendar on this Mac",
       "{\"calendar\":\"denied\",\"contacts\":\"not_determined\"}"},
  };
  // Each case gets a fresh sandbox, because the answer is stored and would settle the next case's
  // question. Only the requested kind changes; the other stays not_determined.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.answer);
    Sandbox sandbox;
    // script(1) runs the program in a session of its own on a fresh
    // pseudo-terminal and types its standard input there; the program's
    // output and the question both arrive through the terminal.
    std::string command = std::string(PERSONAL_DATA_BIN) + " request " + c.kind;
    // With --return, script ends with the program's exit code instead of its own. Its record of
    // the session goes to /dev/null.
    auto run = testing_support::run(
        "/usr/bin/script", {.args = {"--quiet", "--return", "--command", command, "/dev/null"},
                            .env = sandbox.env(),
                            .input = c.answer});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(c.sentence), std::string::npos) << run.out;
    // The question stands before the document in the same stream, so only the end is compared. The
    // terminal turns the program's line feed into a carriage return and line feed.
    EXPECT_TRUE(run.out.ends_with(std::string(c.out) + "\r\n")) << run.out;
    // Asked once: a second request finds the service decided.
    auto again = sandbox.run({"request", c.kind});
    // This run goes without script, so the line feed arrives unchanged, and the stored answer must
    // give the same document as before.
    EXPECT_EQ(again.out, std::string(c.out) + "\n");
    EXPECT_EQ(again.err, "");
  }
}

TEST(PersonalDataProgram, CarriesItsPropertyList) {
  // The section is dumped to standard output, where the helper captures it. Naming /dev/null as
  // objcopy's output file keeps it from rewriting the program under test.
  auto r = testing_support::run(
      "/usr/bin/objcopy",
      {.args = {"--dump-section", ".info_plist=/dev/stdout", PERSONAL_DATA_BIN, "/dev/null"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string plist = r.out;
  std::vector<std::string> keys = {
      "CFBundleIdentifier", "CFBundleName", "NSContactsUsageDescription",
      "NSCalendarsFullAccessUsageDescription", "NSCalendarsUsageDescription"};
  // Each search starts where the previous key was found, so the keys must be present and also in
  // this order.
  std::size_t at = 0;
  for (const auto& key : keys) {
    auto found = plist.find("<key>" + key + "</key>", at);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
    at = found;
  }
  EXPECT_NE(plist.find("<string>Vessik</string>"), std::string::npos);
  EXPECT_NE(plist.find(".personal-data</string>"), std::string::npos);
  EXPECT_NE(plist.find("<plist version=\"1.0\">"), std::string::npos);
  EXPECT_NE(plist.find("<!-- The host application's own property list carries the same sentences."),
            std::string::npos);
  const std::string calendar =
      "<string>Vessik reads your calendar on this Mac so that the chat can answer about your "
      "appointments. It stays on this computer and is never changed.</string>";
  // The first and the last occurrence differ only if the sentence stands there at least twice. If
  // it were missing, both searches would give npos and the check would fail as well.
  EXPECT_NE(plist.find(calendar), plist.rfind(calendar));  // both calendar keys carry it
  EXPECT_NE(plist.find("<string>Vessik reads your contacts on this Mac so that the chat can answer "
                       "about the people you mention. They stay on this computer.</string>"),
            std::string::npos);
}

// ---- contacts ----

std::string card(std::string_view version, std::string_view body) {
  // END:VCARD follows the body directly, so each body has to close its last line with a carriage
  // return and line feed.
  return "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n" + std::string(body) +
         "END:VCARD\r\n";
}

// The output must end with a line feed. json::parse throws on anything besides one document and
// white space, which gtest reports as a failure of the calling test.
json parsed(const std::string& out) {
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  return json::parse(out);
}

TEST(PersonalDataContacts, ExportsEveryCard) {
  Sandbox sandbox;
  sandbox.decide("contacts=authorized\n");
  // A 2.1 card without FN: the name has to be put together from N, given name first. In the
  // quoted-printable value =C3=BC is the UTF-8 for ü.
  sandbox.dir.write(
      "contacts/work/a-21.vcf",
      card("2.1",
           "UID:v21\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen\r\n"
           "TEL;HOME:+49 30 1234\r\nBDAY:19840307\r\n"));
  // This UID returns in the home collection below. The note's second line is a continuation, and
  // as notes are not exported the whole property must leave no trace in the output.
  sandbox.dir.write("contacts/work/b-30.vcf",
                    card("3.0",
                         "UID:shared\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"
                         "TEL;TYPE=home:+1 555 0100\r\nTEL;TYPE=work:+1 555 0101\r\n"
                         "EMAIL;TYPE=work:ann@example.com\r\n"
                         "ADR;TYPE=work:;;123 Main St;Springfield;IL;62701;USA\r\n"
                         "NOTE:a folded\r\n  note that is not exported\r\n"));
  // Unfolding removes the line break and one blank, so the second blank remains as the one between
  // the two names. The birthday has no year, and the phone number is a tel: URI whose scheme must
  // not be exported.
  sandbox.dir.write("contacts/work/c-40.vcf",
                    card("4.0",
                         "UID:v40\r\nFN:Zoë\r\n  Ōtsuka-Ångström\r\nN:Ōtsuka-Ångström;Zoë;;;\r\n"
                         "BDAY:--0307\r\nTEL;VALUE=uri:tel:+81-3-1234-5678\r\n"));
  // N is present but empty, so the given and family names stay empty strings while the name comes
  // from FN.
  sandbox.dir.write("contacts/work/d-org.vcf",
                    card("3.0", "UID:org\r\nFN:Acme Corp\r\nN:;;;;\r\nORG:Acme Corp\r\n"));
  // A file that holds no card is passed over: it adds no contact, writes no message and leaves the
  // exit code at 0.
  sandbox.dir.write("contacts/work/e-junk.vcf", "not a card at all\n");
  sandbox.dir.write("contacts/home/a.vcf", card("3.0", "UID:shared\r\nFN:Ann at Home\r\n"));
  // Collections are separated by colons, and their order matters: work comes first, so its card
  // wins over home's for the shared UID.
  auto r =
      sandbox.run({"contacts"},
                  {{"VESSIK_CONTACTS_PATH", (sandbox.dir.path() / "contacts/work").string() + ":" +
                                                (sandbox.dir.path() / "contacts/home").string()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto doc = parsed(r.out);
  // Four of the five files in work hold a card, and home's only card is a duplicate. The indices
  // below follow the file names a to d; the ids and the names would sort differently.
  ASSERT_EQ(doc["contacts"].size(), 4u) << r.out;
  auto& c = doc["contacts"];
  EXPECT_EQ(c[0], json::parse(
                      R"({"addresses":[],"birthday":"1984-03-07","emails":[],"family_name":"Müller",
    "given_name":"Jürgen","id":"v21","name":"Jürgen Müller","organization":"","phones":["+49 30 1234"]})"));
  // One UID in two collections: the first collection's card, once.
  EXPECT_EQ(c[1], json::parse(R"({"addresses":["123 Main St, Springfield, IL 62701, United States"],
    "emails":["ann@example.com"],"family_name":"Smith","given_name":"Ann","id":"shared","name":"Ann Smith",
    "organization":"","phones":["+1 555 0100","+1 555 0101"]})"));
  EXPECT_EQ(c[2]["name"], "Zoë Ōtsuka-Ångström");
  EXPECT_EQ(c[2]["birthday"], "--03-07");
  EXPECT_EQ(c[2]["phones"], json::parse(R"(["+81-3-1234-5678"])"));
  EXPECT_EQ(c[3]["name"], "Acme Corp");
  EXPECT_EQ(c[3]["given_name"], "");
  EXPECT_EQ(c[3]["family_name"], "");
  EXPECT_EQ(c[3]["organization"], "Acme Corp");
  // A card without BDAY has no birthday key at all, whereas missing phones or emails appear as
  // empty lists and a missing organization as an empty string.
  EXPECT_FALSE(c[3].contains("birthday"));
  // Compact, with sorted keys.
  EXPECT_TRUE(
      r.out.starts_with(R"({"contacts":[{"addresses":[],"birthday":"1984-03-07","emails":[],)"))
      << r.out;
}

TEST(PersonalDataContacts, AFileNameThatIsNotUtf8LosesNothingElse) {
  Sandbox sandbox;
  sandbox.decide("contacts=authorized\n");
  // The byte E9 in the file name is é in Latin-1 but not valid UTF-8, while the name inside the
  // card is. The card has no UID, so its id comes from the file name, and the year 0000 stands for
  // an unknown one.
  sandbox.dir.write("contacts/Ren\xE9.vcf", card("2.1", "FN:Ren\xC3\xA9\r\nBDAY:00000307\r\n"));
  sandbox.dir.write("contacts/z.vcf", card("3.0", "UID:z\r\nFN:Zed\r\n"));
  auto r = sandbox.run({"contacts"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = parsed(r.out);
  ASSERT_EQ(doc["contacts"].size(), 2u) << r.out;
  // EF BF BD is U+FFFD, the replacement character: the bad byte is replaced so that the id can be
  // written as JSON, and the extension is gone.
  EXPECT_EQ(doc["contacts"][0]["id"], "Ren\xEF\xBF\xBD");
  EXPECT_EQ(doc["contacts"][0]["birthday"], "--03-07");
  EXPECT_EQ(doc["contacts"][1]["id"], "z");
}

TEST(PersonalDataContacts, EmptyStoreAndUnreadableStore) {
  Sandbox sandbox;
  sandbox.decide("contacts=authorized\n");
  // An existing but empty collection is a valid answer, an empty list with code 0. A collection
  // that is named but missing, as below, is an error with code 1.
  fs::create_directories(sandbox.dir.path() / "contacts");
  auto r = sandbox.run({"contacts"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "{\"contacts\":[]}\n");
  EXPECT_EQ(r.err, "");

  auto missing = (sandbox.dir.path() / "gone").string();
  r = sandbox.run({"contacts"}, {{"VESSIK_CONTACTS_PATH", missing}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "contacts: cannot read " + missing + ": No such file or directory\n");

  // A collection that cannot be listed, for any user: a path through a file.
  sandbox.dir.write("contacts/a.vcf", card("3.0", "UID:a\r\nFN:A\r\n"));
  auto throughFile = (sandbox.dir.path() / "contacts/a.vcf/book").string();
  r = sandbox.run({"contacts"}, {{"VESSIK_CONTACTS_PATH",
                                  (sandbox.dir.path() / "contacts").string() + ":" + throughFile}});
  // The first collection is readable and holds a card, yet nothing is printed: one unreadable
  // collection fails the whole export, so a partial list cannot pass for a complete one.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "contacts: cannot read " + throughFile + ": Not a directory\n");
}

TEST(PersonalDataOutput, ADocumentThatStandardOutputRefusesIsAFailure) {
  struct {
    std::vector<std::string> args;
    const char* permissions;
  } cases[] = {
      {{"status"}, ""},
      {{"request", "contacts"}, "contacts=denied\n"},
      {{"contacts"}, "contacts=authorized\n"},
      {{"contacts"}, ""},  // the not-authorized document
      {{"events"}, "calendar=authorized\n"},
  };
  for (const auto& c : cases) {
    Sandbox sandbox;
    sandbox.decide(c.permissions);
    fs::create_directories(sandbox.dir.path() / "contacts");
    // The shell takes the word after the script as $0, so the program goes there and its arguments
    // become "$@". exec replaces the shell, which makes the exit code the program's own. Writing
    // to /dev/full fails as on a full disk.
    std::vector<std::string> args = {"-c", R"(exec "$0" "$@" >/dev/full)", PERSONAL_DATA_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Env env = sandbox.env();
    auto r = testing_support::run("/bin/sh", {.args = args, .env = env});
    // The failed write decides the code even where another would apply: the not-authorized
    // document, which otherwise ends with code 3, ends with 1 here. For a decided request and for
    // status it replaces 0.
    EXPECT_EQ(r.exitCode, 1) << ::testing::PrintToString(c.args) << " " << c.permissions;
    EXPECT_EQ(r.err, "");
  }
}

TEST(PersonalDataContactsAndEvents, NeedPermission) {
  struct {
    const char* store;
    const char* admin;
    const char* command;
  } cases[] = {
      {"", "", "contacts"},
      {"contacts=denied\n", "", "contacts"},
      {"contacts=authorized\n", "contacts=restricted\n", "contacts"},
      {"", "", "events"},
      {"calendar=write_only\n", "", "events"},
      {"calendar=denied\n", "", "events"},
  };
  // Anything short of authorized refuses: no decision, a denial, an administrator's restriction
  // over the user's consent, and write_only, which does not allow events to be read.
  for (const auto& c : cases) {
    Sandbox sandbox;
    sandbox.decide(c.store, c.admin);
    // Would fail with exit code 1 if it were read.
    auto r = sandbox.run({c.command}, {{"VESSIK_CONTACTS_PATH", "/nonexistent"}});
    // Code 3 sets a missing permission apart from a failed read, 1, and a wrong command line, 2.
    // Standard output still carries a document that names the reason.
    EXPECT_EQ(r.exitCode, 3) << c.command << " " << c.store;
    EXPECT_EQ(r.out, "{\"error\":\"not_authorized\"}\n");
    EXPECT_EQ(r.err, "");
  }
}

// ---- events ----

// The moment the test's zone shows the given local time.
long long localMoment(int year, int month, int day, int hour = 0, int minute = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // With -1 mktime works out itself whether daylight saving applies on that date. It uses the zone
  // of this process, so the result is right only while the fixture's inZone holds TZ at `zone`.
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

struct LocalDay {
  int year, month, day;
};

// The local calendar day `offset` days from today.
LocalDay dayFromToday(int offset) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The day may leave the month, since mktime brings it back into range: 3 March less 7 gives day
  // -4, which becomes 24 February in a common year.
  tm.tm_mday += offset;
  // Noon is far enough from midnight that an hour gained or lost by daylight saving cannot move
  // the date.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string icsDate(LocalDay d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
  return text;
}

std::string iso(long long seconds) {
  // gmtime_r takes no account of TZ, so the text is UTC, the form in which the program writes
  // start and end.
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string ics(std::string_view body) {
  // The body goes in as it stands, so a test can place calendar properties such as X-WR-CALNAME
  // ahead of the events.
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + std::string(body) +
         "END:VCALENDAR\r\n";
}

std::string vevent(std::string_view body) {
  // DTSTAMP is required in an event and has the same value throughout; no test looks at it.
  return "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\n" + std::string(body) + "END:VEVENT\r\n";
}

// Gives the calendar permission before each test, so the cases are about the events alone. Tests
// that use eventsById also check for code 0 and an empty standard error on the way.
class PersonalDataEvents : public ::testing::Test {
 protected:
  void SetUp() override { sandbox.decide("calendar=authorized\n"); }
  std::map<std::string, json> eventsById(const testing_support::RunResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::map<std::string, json> byId;
    json doc = parsed(r.out);
    // Ids consist of the UID, an @ and the start in seconds, so the occurrences of one series stay
    // apart. If an id came twice, the later event would replace the earlier, so the size of the
    // map counts distinct ids.
    for (const auto& e : doc["events"]) byId[e["id"].get<std::string>()] = e;
    return byId;
  }
  // The expected dates are worked out in the zone the tool runs in.
  testing_support::ScopedEnvironment inZone{{"TZ", zone}};
  Sandbox sandbox;
};

TEST_F(PersonalDataEvents, WeeklyRuleWithExdateAndOverride) {
  // The weekly rule with COUNT=5 falls on days -14, -7, 0, 7 and 14. Day -7 is excluded and day 7
  // is moved, which leaves four events; the excluded day still uses up one of the five.
  LocalDay first = dayFromToday(-14), excluded = dayFromToday(-7), moved = dayFromToday(7);
  char startLine[96], exdate[96], rid[96], movedStart[96];
  std::snprintf(startLine, sizeof startLine, "DTSTART;TZID=%s:%sT090000\r\n", zone,
                icsDate(first).c_str());
  std::snprintf(exdate, sizeof exdate, "EXDATE;TZID=%s:%sT090000\r\n", zone,
                icsDate(excluded).c_str());
  // RECURRENCE-ID names the start that the rule would give, 9:00, and so tells which occurrence
  // the second event replaces. Its own DTSTART then sets the new time, 11:30.
  std::snprintf(rid, sizeof rid, "RECURRENCE-ID;TZID=%s:%sT090000\r\n", zone,
                icsDate(moved).c_str());
  std::snprintf(movedStart, sizeof movedStart, "DTSTART;TZID=%s:%sT113000\r\n", zone,
                icsDate(moved).c_str());
  // The content of this file, without its line feed, is expected as the calendar's name in each
  // event.
  sandbox.dir.write("calendars/work/displayname", "Work\n");
  sandbox.dir.write(
      "calendars/work/standup.ics",
      ics(vevent("UID:standup\r\nSUMMARY:Standup\r\nLOCATION:Room 4\r\n" + std::string(startLine) +
                 "DURATION:PT15M\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\n" + exdate) +
          vevent("UID:standup\r\nSUMMARY:Standup (moved)\r\n" + std::string(rid) + movedStart +
                 "DURATION:PT15M\r\n")));
  auto events = eventsById(sandbox.run({"events"}));
  std::set<std::string> ids;
  for (auto& [id, e] : events) ids.insert(id);
  // The id of the moved occurrence carries its new start, 11:30, so no id for 9:00 on that day may
  // remain.
  auto idAt = [](LocalDay d, int hour, int minute) {
    return "standup@" + std::to_string(localMoment(d.year, d.month, d.day, hour, minute));
  };
  LocalDay today = dayFromToday(0), last = dayFromToday(14);
  EXPECT_EQ(ids, (std::set<std::string>{idAt(first, 9, 0), idAt(today, 9, 0), idAt(moved, 11, 30),
                                        idAt(last, 9, 0)}));
  auto& m = events[idAt(moved, 11, 30)];
  EXPECT_EQ(m["title"], "Standup (moved)");
  EXPECT_EQ(m["calendar"], "Work");
  EXPECT_EQ(m["start"], iso(localMoment(moved.year, moved.month, moved.day, 11, 30)));
  EXPECT_EQ(m["end"], iso(localMoment(moved.year, moved.month, moved.day, 11, 45)));
  EXPECT_EQ(m["all_day"], false);
  // The override has no LOCATION of its own and does not inherit the series' Room 4, which the
  // first occurrence still shows.
  EXPECT_FALSE(m.contains("location"));
  EXPECT_EQ(events[idAt(first, 9, 0)]["location"], "Room 4");
}

TEST_F(PersonalDataEvents, ZonedTimesKeepTheirClockAcrossDaylightSavingChanges) {
  // Sixty weeks from three days ago reach past a full year, so the series meets both changes of
  // the clock whatever day the test runs on.
  LocalDay first = dayFromToday(-3);
  sandbox.dir.write("calendars/c/weekly.ics",
                    ics(vevent("UID:w\r\nSUMMARY:Weekly\r\nDTSTART;TZID=America/New_York:" +
                               icsDate(first) + "T090000\r\nRRULE:FREQ=WEEKLY;COUNT=60\r\n")));
  // The test's own zone differs, so that zoned times cannot pass for floating ones.
  auto events = eventsById(sandbox.run({"events"}, {{"TZ", "Asia/Tokyo"}}));
  std::set<int> utcHours;
  for (auto& [id, e] : events) {
    // In a start such as 2024-07-01T13:00:00Z the hour is the two characters from position 11.
    auto start = e["start"].get<std::string>();
    utcHours.insert(std::stoi(start.substr(11, 2)));
  }
  // Within a year 9:00 in New York is 13:00 UTC in summer and 14:00 in winter.
  EXPECT_EQ(utcHours, (std::set<int>{13, 14}));
  // The 52nd event lies 51 weeks after the first, so the default window has to reach at least 354
  // days ahead.
  EXPECT_GE(events.size(), 52u);
}

TEST_F(PersonalDataEvents, FloatingAllDayAndOldRules) {
  // The end of an all-day event is exclusive, so a holiday of one day ends on the date after it.
  LocalDay meeting = dayFromToday(3), holiday = dayFromToday(5), after = dayFromToday(6);
  sandbox.dir.write(
      "calendars/home/a.ics",
      ics("X-WR-CALNAME:Home\r\n" +
          vevent("UID:float\r\nSUMMARY:Floating\r\nDTSTART:" + icsDate(meeting) +
                 "T150000\r\nDTEND:" + icsDate(meeting) + "T160000\r\n") +
          vevent("UID:day\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:" + icsDate(holiday) +
                 "\r\nDTEND;VALUE=DATE:" + icsDate(after) + "\r\n") +
          vevent("UID:eve\r\nSUMMARY:Since 1969\r\nDTSTART;VALUE=DATE:19691231\r\n"
                 "RRULE:FREQ=YEARLY\r\n")));
  auto events = eventsById(sandbox.run({"events"}));
  // The floating time has no zone in the file and is read in the zone the program runs in, so
  // 15:00 is expected as New York time.
  long long floating = localMoment(meeting.year, meeting.month, meeting.day, 15);
  ASSERT_TRUE(events.contains("float@" + std::to_string(floating))) << events.size();
  EXPECT_EQ(events["float@" + std::to_string(floating)]["end"], iso(floating + 3600));
  EXPECT_EQ(events["float@" + std::to_string(floating)]["calendar"], "Home");
  // An all-day event is reported as running from local midnight to local midnight, not from
  // midnight UTC. In New York its start therefore falls at 4:00 or 5:00 UTC.
  long long midnight = localMoment(holiday.year, holiday.month, holiday.day);
  auto& day = events["day@" + std::to_string(midnight)];
  EXPECT_EQ(day["all_day"], true);
  EXPECT_EQ(day["start"], iso(midnight));
  EXPECT_EQ(day["end"], iso(localMoment(after.year, after.month, after.day)));  // exclusive
  // The yearly rule from 1969 still falls on 31 December at local midnight.
  int yearly = 0;
  for (auto& [id, e] : events) {
    // The yearly series has no fixed number of occurrences in the window, so its events are picked
    // out by their UID. The first one, from 1969, lies before the epoch and has a negative time:
    // local midnight in New York is -68400.
    if (!id.starts_with("eve@")) continue;
    ++yearly;
    std::time_t t = std::stoll(id.substr(4));
    std::tm tm{};
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_mon, 11);
    EXPECT_EQ(tm.tm_mday, 31);
    EXPECT_EQ(tm.tm_hour, 0);
  }
  EXPECT_GE(yearly, 1);
}

TEST_F(PersonalDataEvents, CutsNotesAtTwoThousandCharacters) {
  std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 5 code points
  // Each round adds one character as a reader sees it: the family of five code points every third
  // time, otherwise é. After round 1999 `expected` holds 2000 such characters, which are 667 * 5 +
  // 1333 = 4668 code points. A cut that counted bytes or code points would come out shorter and
  // could split a family.
  std::string notes, expected;
  for (int i = 0; i < 2500; ++i) {
    notes += i % 3 ? std::string("é") : family;
    if (i == 1999) expected = notes;
  }
  LocalDay d = dayFromToday(1);
  sandbox.dir.write("calendars/c/n.ics", ics(vevent("UID:n\r\nDTSTART:" + icsDate(d) +
                                                    "T100000Z\r\nDESCRIPTION:" + notes + "\r\n")));
  auto r = sandbox.run({"events"});
  auto doc = parsed(r.out);
  ASSERT_EQ(doc["events"].size(), 1u);
  EXPECT_EQ(doc["events"][0]["notes"], expected);
}

TEST_F(PersonalDataEvents, EmptyStoresAndWindows) {
  // Nothing has been written under calendars yet; a store without events gives an empty list and
  // no error.
  auto r = sandbox.run({"events"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "{\"events\":[]}\n");
  EXPECT_EQ(r.err, "");

  // A window of days: an event 40 days back shows only with --past-days above 40.
  LocalDay old = dayFromToday(-40);
  sandbox.dir.write("calendars/c/o.ics",
                    ics(vevent("UID:o\r\nDTSTART;VALUE=DATE:" + icsDate(old) + "\r\n")));
  // The default window reaches back less than 40 days, and the recurring event test needs it to
  // reach at least 14.
  EXPECT_EQ(parsed(sandbox.run({"events"}).out)["events"].size(), 0u);
  EXPECT_EQ(parsed(sandbox.run({"events", "--past-days", "45"}).out)["events"].size(), 1u);
  // A value of 1501 neither widens the window nor is cut down to a smaller large one, as either
  // would show the event; the result is the same as without the option.
  EXPECT_EQ(parsed(sandbox.run({"events", "--past-days", "1501"}).out)["events"].size(), 0u);
  // A leading plus sign is accepted, and the two options may come in either order. With no days
  // ahead, the past side of the window still works by itself.
  EXPECT_EQ(
      parsed(sandbox.run({"events", "--future-days", "0", "--past-days", "+41"}).out)["events"]
          .size(),
      1u);
}

// libical reports what it skips on standard error ("Encountered END before
// BEGIN"); the program's standard error carries its own lines only. The rest
// of the file still counts, and a location of a single space is written.
TEST_F(PersonalDataEvents, StrayEndLeavesStandardErrorEmpty) {
  // One stray END stands before the calendar and one inside it, so the event has to survive both.
  // eventsById checks that standard error stayed empty.
  LocalDay d = dayFromToday(2);
  sandbox.dir.write(
      "calendars/c/stray.ics",
      "END:VEVENT\r\n" + ics("END:VEVENT\r\n" + vevent("UID:kept\r\nLOCATION: \r\nDTSTART:" +
                                                       icsDate(d) + "T100000Z\r\n")));
  auto events = eventsById(sandbox.run({"events"}));
  ASSERT_EQ(events.size(), 1u);
  // The single blank is neither trimmed nor taken for a missing location.
  EXPECT_EQ(events.begin()->second["location"], " ");
}

}  // namespace
