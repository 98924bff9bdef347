// The built program on the desktop's own store: Evolution Data Server on a
// private session bus of the test's own, written to with the store's own
// libraries, beside the same cards and events in vdir files.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "personal_data/dated_text.h"
#include "platform/testing/desktop_session/desktop_session.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::DesktopSession;
using testing_support::dated;
using testing_support::Env;

constexpr const char* zone = "America/New_York";
constexpr const char* birthdaysCalendar = "Birthdays & Anniversaries";

struct File {
  const char* path;  // below the store's folder: book/file.vcf, calendar/file.ics
  const char* text;
};

// Cards as phones, web mail and desktop programs write them.
const File workCards[] = {
    {"work/a-21.vcf",
     "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:v21\r\n"
     "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen\r\n"
     "TEL;HOME:+49 30 1234\r\nBDAY:19840307\r\nEND:VCARD\r\n"},
    {"work/b-30.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"
     "TEL;TYPE=home:+1 555 0100\r\nTEL;TYPE=work:+1 555 0101\r\n"
     "EMAIL;TYPE=work:ann@example.com\r\nitem1.EMAIL:ann@home.example\r\n"
     "item1.X-ABLabel:Private\r\nADR;TYPE=work:;;123 Main St;Springfield;IL;62701;USA\r\n"
     "NOTE:a folded\r\n  note that is not exported\r\nBDAY:1990-02-28\r\nEND:VCARD\r\n"},
    {"work/c-40.vcf",
     "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:v40\r\nFN:Zoë\r\n  Ōtsuka-Ångström\r\n"
     "N:Ōtsuka-Ångström;Zoë;;;\r\nTEL;VALUE=uri:tel:+81-3-1234-5678\r\n"
     "ADR:;;1-2-3 Shibuya;Shibuya-ku;Tokyo;150-0002;Japan\r\nEND:VCARD\r\n"},
    {"work/d-org.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:org\r\nFN:Acme Corp\r\nN:;;;;\r\nORG:Acme Corp\r\n"
     "X-EVOLUTION-ANNIVERSARY:2005-06-01\r\nEND:VCARD\r\n"},
};
const File homeCards[] = {
    {"home/e.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:home-1\r\nFN:Chloé Dubois\r\nN:Dubois;Chloé;;;\r\n"
     "ADR;TYPE=home:;;12 rue de la Paix;Paris;;75002;France\r\nEND:VCARD\r\n"},
};
// Left out: a disabled address book.
const File oldCards[] = {
    {"old/f.vcf",
     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:old-1\r\nFN:Gone Away\r\n"
     "BDAY:1970-01-02\r\nEND:VCARD\r\n"},
};

// A weekly meeting in a named zone, one occurrence left out and one moved; an
// Outlook event with a VTIMEZONE of its own name, whose override moves it.
const File workEvents[] = {
    {"work/standup.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:standup\r\nSUMMARY:Standup\r\n"
     "LOCATION:Room 4\r\nDTSTART;TZID=America/New_York:{D-14}T090000\r\nDURATION:PT15M\r\n"
     "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE;TZID=America/New_York:{D-7}T090000\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:standup\r\nSUMMARY:Standup (moved)\r\n"
     "RECURRENCE-ID;TZID=America/New_York:{D+7}T090000\r\n"
     "DTSTART;TZID=America/New_York:{D+7}T113000\r\nDURATION:PT15M\r\nEND:VEVENT\r\n"
     "END:VCALENDAR\r\n"},
    {"work/review.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Microsoft Corporation//Outlook 16.0//EN\r\n"
     "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\nBEGIN:STANDARD\r\n"
     "DTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
     "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n"
     "DTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
     "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:review@outlook\r\nSUMMARY:Review\r\n"
     "DESCRIPTION:Agenda:\\n1. numbers\\n2. plans\r\n"
     "DTSTART;TZID=W. Europe Standard Time:{D-20}T160000\r\n"
     "DTEND;TZID=W. Europe Standard Time:{D-20}T170000\r\n"
     "RRULE:FREQ=WEEKLY;INTERVAL=2\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:review@outlook\r\nSUMMARY:Review (late)\r\n"
     "RECURRENCE-ID;TZID=W. Europe Standard Time:{D+8}T160000\r\n"
     "DTSTART;TZID=W. Europe Standard Time:{D+8}T180000\r\n"
     "DTEND;TZID=W. Europe Standard Time:{D+8}T190000\r\nEND:VEVENT\r\n"
     "END:VCALENDAR\r\n"},
};
// Floating and all-day times, and a yearly rule from before 1970.
const File homeEvents[] = {
    {"home/a.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:float\r\nSUMMARY:Floating\r\n"
     "DTSTART:{D+3}T150000\r\nDTEND:{D+3}T160000\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:day\r\nSUMMARY:Holiday\r\n"
     "DTSTART;VALUE=DATE:{D+5}\r\nDTEND;VALUE=DATE:{D+6}\r\nEND:VEVENT\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:eve\r\nSUMMARY:Since 1969\r\n"
     "DTSTART;VALUE=DATE:19691231\r\nRRULE:FREQ=YEARLY\r\nEND:VEVENT\r\n"
     "END:VCALENDAR\r\n"},
};
// Left out: a disabled calendar, and a task list.
const File oldEvents[] = {
    {"old/x.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
     "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:gone\r\nSUMMARY:Gone\r\n"
     "DTSTART:{D+1}T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
};
const File tasks[] = {
    {"tasks/t.ics",
     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
     "BEGIN:VTODO\r\nDTSTAMP:20240101T000000Z\r\nUID:task\r\nSUMMARY:Pay rent\r\n"
     "DTSTART:{D+1}T100000Z\r\nDUE:{D+2}T100000Z\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"},
};

template <std::size_t N>
std::vector<std::string> written(const testing_support::TempDir& dir, const File (&files)[N],
                                 const std::string& under) {
  std::vector<std::string> paths;
  for (const auto& f : files)
    paths.push_back(dir.write(under + "/" + f.path, dated(f.text)).string());
  return paths;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DesktopStore : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox.timeZone = zone;
    sandbox.decide("contacts=authorized\ncalendar=authorized\n");
    fs::create_directories(dir.path() / "empty");
  }

  // The tool on the files alone (no bus), or on the desktop's store alone.
  Env env(bool withStore, const fs::path& contacts, const fs::path& calendars) const {
    Env e = sandbox.env();
    e["VESSIK_CONTACTS_PATH"] = contacts.string();
    e["VESSIK_CALENDARS_PATH"] = calendars.string();
    if (withStore) {
      for (const auto& [k, v] : session.env()) {
        if (k == "DBUS_SESSION_BUS_ADDRESS" || k == "XDG_RUNTIME_DIR") e[k] = v;
      }
      // GLib would print the store's libraries' debug messages on standard output.
      e["G_MESSAGES_DEBUG"] = "all";
    }
    return e;
  }

  testing_support::RunResult run(const std::vector<std::string>& args, const Env& e) const {
    // A hang guard only: the store's own limits end every run well before.
    return testing_support::run(PERSONAL_DATA_BIN,
                                {.args = args, .env = e, .timeout = std::chrono::seconds(60)});
  }

  json document(const std::vector<std::string>& args, const Env& e) const {
    auto r = run(args, e);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.timedOut);
    return r.out.empty() ? json() : json::parse(r.out);
  }

  // The store holds work/home books, a disabled one, work/home calendars, a
  // disabled one and a task list; the files hold the same, in vdir folders.
  void fill() {
    auto files = dir.path() / "files";
    session.store(concat({"add-book", "work-book", "Work"}, written(dir, workCards, "files")));
    session.store(concat({"add-book", "home-book", "Home"}, written(dir, homeCards, "files")));
    session.store(
        concat({"add-book", "old-book", "Old", "--disabled"}, written(dir, oldCards, "store")));
    session.store(concat({"add-calendar", "work-cal", "Work"}, written(dir, workEvents, "files")));
    session.store(concat({"add-calendar", "home-cal", "Home"}, written(dir, homeEvents, "files")));
    session.store(
        concat({"add-calendar", "old-cal", "Old", "--disabled"}, written(dir, oldEvents, "store")));
    session.store(
        concat({"add-calendar", "tasks", "Chores", "--tasks"}, written(dir, tasks, "store")));
    dir.write("files/work/displayname", "Work\n");
    dir.write("files/home/displayname", "Home\n");
  }

  // The expected dates are worked out in the zone the tool runs in.
  testing_support::ScopedEnvironment inZone{{"TZ", zone}};
  testing_support::Sandbox sandbox;
  const testing_support::TempDir& dir = sandbox.dir;
  DesktopSession session;
};

// Records in a comparable order: the two stores list them in their own.
std::vector<json> sorted(const json& records, const char* except = nullptr) {
  std::vector<json> list;
  for (const auto& r : records) {
    if (except && r.value("calendar", "") == except) continue;
    list.push_back(r);
  }
  std::sort(list.begin(), list.end(),
            [](const json& a, const json& b) { return a.dump() < b.dump(); });
  return list;
}

TEST_F(DesktopStore, GivesTheRecordsThatTheSameFilesGive) {
  fill();
  const fs::path files = dir.path() / "files", empty = dir.path() / "empty";
  const std::string bothBooks = (files / "work").string() + ":" + (files / "home").string();
  auto fromFiles = document({"contacts"}, env(false, bothBooks, empty));
  auto fromStore = document({"contacts"}, env(true, empty, empty));
  ASSERT_EQ(fromFiles["contacts"].size(), 5u) << fromFiles;
  // The disabled address book is left out.
  EXPECT_EQ(sorted(fromStore["contacts"]), sorted(fromFiles["contacts"])) << fromStore;
  // The store's address books come in the registry's order, by name: Home, Work.
  EXPECT_EQ(fromStore["contacts"][0]["id"], "home-1");

  auto eventsFromFiles = document({"events"}, env(false, empty, files));
  auto eventsFromStore = document({"events"}, env(true, empty, empty));
  ASSERT_GE(eventsFromFiles["events"].size(), 8u) << eventsFromFiles;
  // The disabled calendar and the task list are left out; the birthdays
  // calendar has the contacts' dates.
  EXPECT_EQ(sorted(eventsFromStore["events"], birthdaysCalendar), sorted(eventsFromFiles["events"]))
      << eventsFromStore;
  std::set<std::string> birthdays;
  for (const auto& e : eventsFromStore["events"]) {
    if (e["calendar"] != birthdaysCalendar) continue;
    auto id = e["id"].get<std::string>();
    birthdays.insert(id.substr(0, id.find('@')));
    EXPECT_EQ(e["all_day"], true);
  }
  EXPECT_EQ(birthdays,
            (std::set<std::string>{"v21-birthday", "shared-birthday", "org-anniversary"}));
}

TEST_F(DesktopStore, OneUidInBothStoresIsTheStoresContact) {
  session.store(concat({"add-book", "work-book", "Work"}, written(dir, workCards, "store")));
  dir.write("files/a.vcf",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nFN:Ann at Home\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:files-only\r\nFN:Bo\r\nEND:VCARD\r\n");
  auto doc = document({"contacts"}, env(true, dir.path() / "files", dir.path() / "empty"));
  std::vector<std::string> ids;
  for (const auto& c : doc["contacts"]) {
    ids.push_back(c["id"]);
    if (c["id"] == "shared") {
      EXPECT_EQ(c["name"], "Ann Smith");
    }
  }
  // The store's cards come first, then the files', the shared UID once.
  ASSERT_EQ(ids.size(), 5u) << doc;
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "shared"), 1);
  EXPECT_EQ(ids.back(), "files-only");
}

// The store fills its birthdays calendar in the background once it is
// opened: a first run (its services just started) must see all of it.
TEST_F(DesktopStore, BirthdaysAreAllThereOnTheFirstRunAndLater) {
  std::string cards;
  for (int i = 0; i < 600; ++i) {
    char card[160];
    std::snprintf(
        card, sizeof card,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p%d\r\nFN:Person %d\r\nBDAY:19%02d-%02d-%02d\r\n"
        "END:VCARD\r\n",
        i, i, 50 + i % 50, 1 + i % 12, 1 + i % 28);
    cards += card;
  }
  // Born on 29 February: the store's rule means the end of February, once a year.
  cards +=
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:leap\r\nFN:Leap Day\r\nBDAY:1988-02-29\r\n"
      "END:VCARD\r\n";
  session.store({"add-book", "many", "Many", dir.write("store/many.vcf", cards).string()});
  session.endServices();
  std::vector<std::vector<json>> runs;
  for (int run = 0; run < 2; ++run) {
    auto doc = document({"events"}, env(true, dir.path() / "empty", dir.path() / "empty"));
    std::set<std::string> people;
    int leapDays = 0;
    for (const auto& e : doc["events"]) {
      auto id = e["id"].get<std::string>();
      people.insert(id.substr(0, id.find('-')));
      if (id.starts_with("leap-birthday@")) {
        ++leapDays;
        EXPECT_EQ(e["start"].get<std::string>().substr(5, 2), "02") << e;
      }
    }
    EXPECT_EQ(people.size(), 601u) << "run " << run;
    EXPECT_GE(leapDays, 1);
    runs.push_back(sorted(doc["events"]));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(DesktopStoreAbsent, NoBusOrNoStoreIsAnEmptyStore) {
  testing_support::Sandbox sandbox;
  sandbox.decide("contacts=authorized\ncalendar=authorized\n");
  const auto& dir = sandbox.dir;
  fs::create_directories(dir.path() / "runtime");
  DesktopSession bare(DesktopSession::Services::none);
  const std::optional<std::string> unset;
  struct {
    const char* what;
    std::optional<std::string> address;
  } cases[] = {
      {"no bus named", unset},
      {"a bus that is not there", "unix:path=" + (dir.path() / "gone").string()},
      {"a bus without the store", bare.env().at("DBUS_SESSION_BUS_ADDRESS")},
  };
  for (const auto& c : cases) {
    for (const char* command : {"contacts", "events"}) {
      Env env = sandbox.env();
      env["XDG_RUNTIME_DIR"] = (dir.path() / "runtime").string();
      env["DBUS_SESSION_BUS_ADDRESS"] = c.address;
      env["VESSIK_CONTACTS_PATH"] = (dir.path() / "runtime").string();
      env["VESSIK_CALENDARS_PATH"] = (dir.path() / "runtime").string();
      auto r = testing_support::run(
          PERSONAL_DATA_BIN, {.args = {command}, .env = env, .timeout = std::chrono::seconds(60)});
      EXPECT_EQ(r.exitCode, 0) << c.what << " " << command;
      EXPECT_EQ(r.out, std::string(R"({")") + command + R"(":[]})" + "\n") << c.what;
      EXPECT_EQ(r.err, "") << c.what;
    }
  }
}

// A service that stops answering, or dies while the tool waits on it, is a
// store error within seconds, whatever D-Bus's own time-outs would allow.
TEST_F(DesktopStore, AStoppedOrKilledServiceIsAStoreError) {
  session.store(concat({"add-book", "work-book", "Work"}, written(dir, workCards, "store")));
  session.store(concat({"add-calendar", "work-cal", "Work"}, written(dir, workEvents, "store")));
  struct {
    const char* command;
    const char* service;
    const char* path;  // of the service's object that the tool calls first
    const char* stopped;
  } cases[] = {
      {"contacts", "org.gnome.evolution.dataserver.AddressBook10",
       "/org/gnome/evolution/dataserver/AddressBookFactory",
       "contacts: cannot read address book \"Personal\": the store did not answer within 4 "
       "seconds\n"},
      {"events", "org.gnome.evolution.dataserver.Calendar8",
       "/org/gnome/evolution/dataserver/CalendarFactory",
       "events: cannot read calendar \"Birthdays & Anniversaries\": the store did not answer "
       "within 4 seconds\n"},
  };
  const Env store = env(true, dir.path() / "empty", dir.path() / "empty");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    pid_t service = session.ownerOf(c.service);
    ASSERT_EQ(kill(service, SIGSTOP), 0);
    auto r = run({c.command}, store);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.stopped);

    // Killed while the tool waits on it: the bus answers for it.
    Env monitorEnv = session.env();
    testing_support::Background monitor(
        "/usr/bin/dbus-monitor", {"--session", std::string("type='method_call'")}, monitorEnv);
    // Monitoring has begun once the monitor has lost its own name.
    ASSERT_TRUE(monitor.awaitLine("member=NameLost"));
    testing_support::Background tool(PERSONAL_DATA_BIN, {c.command}, store);
    // Its first call to the stopped service.
    ASSERT_TRUE(monitor.awaitLine(std::string("path=") + c.path + ";"));
    kill(service, SIGKILL);
    auto killed = tool.finish(std::chrono::seconds(60));
    EXPECT_EQ(killed.exitCode, 1) << killed.err;
    EXPECT_EQ(killed.out, "");
    EXPECT_TRUE(killed.err.starts_with(std::string(c.command) + ": cannot read ")) << killed.err;
    EXPECT_FALSE(killed.timedOut);
  }
}

}  // namespace
