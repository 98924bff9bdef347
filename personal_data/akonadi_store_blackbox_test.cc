// The built program on KDE's store: Akonadi's server on a private session
// bus of the test's own, filled through Akonadi's client library as
// KAddressBook and KOrganizer import files, beside the same cards and events
// in vdir files.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "personal_data/dated_text.h"
#include "platform/testing/akonadi_session/akonadi_session.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::AkonadiSession;
using testing_support::dated;
using testing_support::Env;

constexpr const char* zone = "America/New_York";

// Cards as phones, web mail and desktop programs write them. Each has a UID:
// KDE's import gives a card without one a random UID of its own.
constexpr const char* workCards =
    "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:v21\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen\r\n"
    "TEL;HOME:+49 30 1234\r\nBDAY:19840307\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:shared\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"
    "TEL;TYPE=home:+1 555 0100\r\nTEL;TYPE=work:+1 555 0101\r\n"
    "EMAIL;TYPE=work:ann@example.com\r\nitem1.EMAIL:ann@home.example\r\n"
    "item1.X-ABLabel:Private\r\nADR;TYPE=work:;;123 Main St;Springfield;IL;62701;USA\r\n"
    "NOTE:a folded\r\n  note that is not exported\r\nBDAY:1990-02-28\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:v40\r\nFN:Zoë\r\n  Ōtsuka-Ångström\r\n"
    "N:Ōtsuka-Ångström;Zoë;;;\r\nTEL;VALUE=uri:tel:+81-3-1234-5678\r\n"
    "ADR:;;1-2-3 Shibuya;Shibuya-ku;Tokyo;150-0002;Japan\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:org\r\nFN:Acme Corp\r\nN:;;;;\r\nORG:Acme Corp\r\n"
    "END:VCARD\r\n";
constexpr const char* homeCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:home-1\r\nFN:Chloé Dubois\r\nN:Dubois;Chloé;;;\r\n"
    "ADR;TYPE=home:;;12 rue de la Paix;Paris;;75002;France\r\nEND:VCARD\r\n";

// A weekly meeting in a named zone, one occurrence left out and one moved; an
// Outlook event with a VTIMEZONE of its own name, whose override moves it;
// floating and all-day times, and a yearly rule from before 1970.
constexpr const char* workEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:standup\r\nSUMMARY:Standup\r\n"
    "LOCATION:Room 4\r\nDTSTART;TZID=America/New_York:{D-14}T090000\r\nDURATION:PT15M\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE;TZID=America/New_York:{D-7}T090000\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:standup\r\nSUMMARY:Standup (moved)\r\n"
    "RECURRENCE-ID;TZID=America/New_York:{D+7}T090000\r\n"
    "DTSTART;TZID=America/New_York:{D+7}T113000\r\nDURATION:PT15M\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";
constexpr const char* outlookEvents =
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
    "END:VCALENDAR\r\n";
constexpr const char* homeEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:float\r\nSUMMARY:Floating\r\n"
    "DTSTART:{D+3}T150000\r\nDTEND:{D+3}T160000\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:day\r\nSUMMARY:Holiday\r\n"
    "DTSTART;VALUE=DATE:{D+5}\r\nDTEND;VALUE=DATE:{D+6}\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:eve\r\nSUMMARY:Since 1969\r\n"
    "DTSTART;VALUE=DATE:19691231\r\nRRULE:FREQ=YEARLY\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";
// Left out: an unsubscribed collection.
constexpr const char* oldEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:gone\r\nSUMMARY:Gone\r\n"
    "DTSTART:{D+1}T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

class AkonadiStore : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox.timeZone = zone;
    sandbox.decide("contacts=authorized\ncalendar=authorized\n");
    fs::create_directories(dir.path() / "empty");
    fs::create_directories(session.folder() / "config/vessik");
  }

  std::string file(const std::string& path, const char* text) const {
    return dir.write(path, dated(text)).string();
  }

  // The tool on the files alone (no bus), or on KDE's store alone. The
  // store's client finds the server through the settings folder, which holds
  // the tool's permissions too.
  Env env(bool withStore, const std::string& contacts, const fs::path& calendars) const {
    Env e = sandbox.env();
    e["VESSIK_CONTACTS_PATH"] = contacts;
    e["VESSIK_CALENDARS_PATH"] = calendars.string();
    if (withStore) {
      for (const auto& [k, v] : session.env()) {
        if (k == "DBUS_SESSION_BUS_ADDRESS" || k == "XDG_RUNTIME_DIR" || k == "XDG_CONFIG_HOME") {
          e[k] = v;
        }
      }
      std::ofstream(session.folder() / "config/vessik/permissions")
          << "contacts=authorized\ncalendar=authorized\n";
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

  testing_support::ScopedEnvironment inZone{{"TZ", zone}};
  testing_support::Sandbox sandbox;
  const testing_support::TempDir& dir = sandbox.dir;
  AkonadiSession session;
};

// Records in a comparable order: the two stores list them in their own.
std::vector<json> sorted(const json& records) {
  std::vector<json> list(records.begin(), records.end());
  std::sort(list.begin(), list.end(),
            [](const json& a, const json& b) { return a.dump() < b.dump(); });
  return list;
}

TEST_F(AkonadiStore, GivesTheDocumentThatTheSameFilesGive) {
  session.addBook("Work", {file("files/work/cards.vcf", workCards)});
  session.addBook("Home", {file("files/home/e.vcf", homeCards)});
  session.addCalendar("Work", {file("files/work/standup.ics", workEvents),
                               file("files/work/review.ics", outlookEvents)});
  session.addCalendar("Home", {file("files/home/a.ics", homeEvents)});
  session.store({"disable", session.addCalendar("Old", {file("store/old.ics", oldEvents)})});
  dir.write("files/work/displayname", "Work\n");
  dir.write("files/home/displayname", "Home\n");

  const fs::path files = dir.path() / "files", empty = dir.path() / "empty";
  const std::string bothBooks = (files / "work").string() + ":" + (files / "home").string();
  auto fromFiles = document({"contacts"}, env(false, bothBooks, empty));
  auto fromStore = document({"contacts"}, env(true, empty.string(), empty));
  ASSERT_EQ(fromFiles["contacts"].size(), 5u) << fromFiles;
  EXPECT_EQ(sorted(fromStore["contacts"]), sorted(fromFiles["contacts"])) << fromStore;
  // The address books by title: Home, then Work.
  EXPECT_EQ(fromStore["contacts"][0]["id"], "home-1");

  auto eventsFromFiles = document({"events"}, env(false, empty.string(), files));
  auto eventsFromStore = document({"events"}, env(true, empty.string(), empty));
  ASSERT_GE(eventsFromFiles["events"].size(), 8u) << eventsFromFiles;
  // The unsubscribed calendar is left out.
  EXPECT_EQ(sorted(eventsFromStore["events"]), sorted(eventsFromFiles["events"]))
      << eventsFromStore;
}

TEST_F(AkonadiStore, AStoppedServerIsAStoreError) {
  session.addBook("Work", {file("store/cards.vcf", workCards)});
  const pid_t server = session.ownerPid("org.freedesktop.Akonadi");
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  const std::string empty = (dir.path() / "empty").string();
  for (const char* command : {"contacts", "events"}) {
    auto r = run({command}, env(true, empty, empty));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(command) + ": cannot read KDE's " +
                         (command == std::string("contacts") ? "address books" : "calendars") +
                         ": the store did not answer within 4 seconds\n");
  }
  kill(server, SIGCONT);
}

// A bus on which Akonadi could be started but does not run: the files alone,
// at once, and Akonadi is not started.
TEST(AkonadiStoreAbsent, ABusWithoutTheServerIsTheFilesAlone) {
  testing_support::Sandbox sandbox;
  sandbox.decide("contacts=authorized\ncalendar=authorized\n");
  AkonadiSession bare(AkonadiSession::Server::absent);
  Env env = sandbox.env();
  for (const auto& [k, v] : bare.env()) {
    if (k == "DBUS_SESSION_BUS_ADDRESS" || k == "XDG_RUNTIME_DIR") env[k] = v;
  }
  env["VESSIK_CONTACTS_PATH"] = sandbox.dir
                                    .write("cards/a.vcf",
                                           "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\n"
                                           "FN:Al\r\nEND:VCARD\r\n")
                                    .parent_path()
                                    .string();
  auto r = testing_support::run(
      PERSONAL_DATA_BIN, {.args = {"contacts"}, .env = env, .timeout = std::chrono::seconds(60)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(json::parse(r.out)["contacts"].size(), 1u) << r.out;
  EXPECT_FALSE(bare.owned("org.freedesktop.Akonadi.Control"));
}

}  // namespace
