// KDE's store on a private session of the test's own: Akonadi's server with
// its SQLite back end and kdepim-runtime's resources, filled through
// Akonadi's client library as KAddressBook and KOrganizer fill it. Each case
// runs in a process of its own, whose store is the one session it makes.
#include "platform/stores/akonadi/akonadi_store.h"
#include "platform/stores/akonadi/probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "platform/testing/akonadi_session/akonadi_session.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace akonadi = platform::stores::akonadi;
using testing::HasSubstr;
using testing_support::AkonadiSession;
using testing_support::Env;
using testing_support::ScopedEnvironment;

constexpr const char* workCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"
    "TEL;TYPE=home:+1 555 0100\r\nEMAIL;TYPE=work:ann@example.com\r\n"
    "ADR;TYPE=work:;;123 Main St;Springfield;IL;62701;USA\r\nBDAY:1990-02-28\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:zoe\r\nFN:Zoë Ōtsuka-Ångström\r\n"
    "N:Ōtsuka-Ångström;Zoë;;;\r\nTEL;VALUE=uri:tel:+81-3-1234-5678\r\nEND:VCARD\r\n";
constexpr const char* homeCards =
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen\r\n"
    "TEL;HOME:+49 30 1234\r\nEND:VCARD\r\n";
constexpr const char* oldCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:old\r\nFN:Gone Away\r\nEND:VCARD\r\n";

// A weekly series in a zone of the file's, with an override that moves one
// occurrence; an all-day event; and a task, which is not an event.
constexpr const char* workEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
    "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:standup\r\nSUMMARY:Standup\r\n"
    "DTSTART;TZID=Europe/Berlin:20270104T090000\r\nDURATION:PT15M\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=5\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:standup\r\nSUMMARY:Standup (moved)\r\n"
    "RECURRENCE-ID;TZID=Europe/Berlin:20270111T090000\r\n"
    "DTSTART;TZID=Europe/Berlin:20270111T113000\r\nDURATION:PT15M\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:holiday\r\nSUMMARY:Holiday\r\n"
    "DTSTART;VALUE=DATE:20270301\r\nDTEND;VALUE=DATE:20270302\r\nEND:VEVENT\r\n"
    "BEGIN:VTODO\r\nDTSTAMP:20240101T000000Z\r\nUID:task\r\nSUMMARY:Pay rent\r\n"
    "DUE:20270102T100000Z\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";
constexpr const char* oldEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VEVENT\r\nDTSTAMP:20240101T000000Z\r\nUID:gone\r\nSUMMARY:Gone\r\n"
    "DTSTART:20270101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

constexpr const char* serverName = "org.freedesktop.Akonadi";
constexpr const char* controlName = "org.freedesktop.Akonadi.Control";

class AkonadiStore : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const char* text) {
    return dir.write(name, text).string();
  }

  testing_support::TempDir dir;
  AkonadiSession session;
  // The store's library reads the session from the process's environment.
  ScopedEnvironment inSession{session.env()};
};

std::vector<std::string> titles(const auto& collections) {
  std::vector<std::string> names;
  for (const auto& c : collections) names.push_back(c.title);
  return names;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(AkonadiStore, ReadsEveryEnabledCollectionByTitleWithTheStoredTexts) {
  session.addBook("Work", {file("work.vcf", workCards)});
  session.addBook("Family", {file("home.vcf", homeCards)});
  session.store({"disable", session.addBook("Old", {file("old.vcf", oldCards)})});
  session.addCalendar("Work", {file("work.ics", workEvents)});
  session.store({"disable", session.addCalendar("Old", {file("old.ics", oldEvents)})});

  EXPECT_TRUE(akonadi::present());
  auto books = akonadi::addressBooks();
  ASSERT_TRUE(books) << books.error();
  ASSERT_EQ(titles(*books), (std::vector<std::string>{"Family", "Work"}));
  ASSERT_EQ((*books)[0].cards.size(), 1u);
  ASSERT_EQ((*books)[1].cards.size(), 2u);
  // The cards as KDE's serializer stored them: vCard 3.0 text.
  EXPECT_THAT((*books)[0].cards[0].text, HasSubstr("N:Müller;Jürgen;;;"));
  EXPECT_THAT((*books)[1].cards[0].text, HasSubstr("UID:ann"));
  EXPECT_THAT((*books)[1].cards[1].text, HasSubstr("FN:Zoë Ōtsuka-Ångström"));
  for (const auto& card : (*books)[1].cards) EXPECT_THAT(card.text, HasSubstr("BEGIN:VCARD"));
  // KDE's import gives a card without a UID one of its own; the name stands
  // in all the same, stable and of its book.
  EXPECT_THAT((*books)[0].cards[0].text, HasSubstr("\nUID:"));
  EXPECT_TRUE((*books)[0].cards[0].name.starts_with("akonadi-"));
  EXPECT_NE((*books)[0].cards[0].name, (*books)[1].cards[0].name);
  EXPECT_EQ(akonadi::addressBooks()->at(0).cards[0].name, (*books)[0].cards[0].name);

  auto calendars = akonadi::calendars();
  ASSERT_TRUE(calendars) << calendars.error();
  ASSERT_EQ(titles(*calendars), (std::vector<std::string>{"Work"}));
  const auto& texts = (*calendars)[0].texts;
  // The items in one text, by UID: the holiday, then the series with its
  // override, the zone once; the task is not an event.
  ASSERT_EQ(texts.size(), 1u);
  const std::string& text = texts[0];
  EXPECT_TRUE(text.starts_with("BEGIN:VCALENDAR")) << text;
  EXPECT_EQ(count(text, "BEGIN:VCALENDAR"), 1) << text;
  EXPECT_EQ(count(text, "BEGIN:VEVENT"), 3) << text;
  EXPECT_EQ(count(text, "BEGIN:VTIMEZONE"), 1) << text;
  EXPECT_LT(text.find("UID:holiday"), text.find("UID:standup")) << text;
  EXPECT_THAT(text, HasSubstr("RECURRENCE-ID;TZID=Europe/Berlin:20270111T090000"));
  EXPECT_THAT(text, testing::Not(HasSubstr("Pay rent")));
}

// KDE's birthdays calendar is a resource like the others, whose events its
// resource makes from the address books; a contact group is not a contact.
TEST_F(AkonadiStore, TheBirthdaysCalendarIsReadAndContactGroupsAreNot) {
  const std::string book = session.addBook("Work", {file("work.vcf", workCards)});
  session.store({"add-group", book, "Team", "ann", "zoe"});
  session.store({"add-birthdays", "1"});
  auto books = akonadi::addressBooks();
  ASSERT_TRUE(books) << books.error();
  ASSERT_EQ(books->size(), 1u);
  EXPECT_EQ(books->at(0).cards.size(), 2u);
  for (const auto& card : books->at(0).cards) EXPECT_THAT(card.text, HasSubstr("BEGIN:VCARD"));
  auto calendars = akonadi::calendars();
  ASSERT_TRUE(calendars) << calendars.error();
  ASSERT_EQ(titles(*calendars), (std::vector<std::string>{"Birthdays & Anniversaries"}));
  ASSERT_EQ(calendars->at(0).texts.size(), 1u);
  EXPECT_THAT(calendars->at(0).texts[0], HasSubstr("X-KDE-KABC-UID-1:ann"));
  EXPECT_THAT(calendars->at(0).texts[0], HasSubstr("RRULE:FREQ=YEARLY"));
}

// A resource taken offline still has the store's copy of what it holds.
TEST_F(AkonadiStore, AnOfflineResourceGivesWhatTheStoreHolds) {
  session.store({"offline", session.addBook("Work", {file("work.vcf", workCards)})});
  session.store({"offline", session.addCalendar("Work", {file("work.ics", workEvents)})});
  auto books = akonadi::addressBooks();
  ASSERT_TRUE(books) << books.error();
  ASSERT_EQ(books->size(), 1u);
  EXPECT_EQ(books->at(0).cards.size(), 2u);
  auto calendars = akonadi::calendars();
  ASSERT_TRUE(calendars) << calendars.error();
  ASSERT_EQ(calendars->size(), 1u);
  ASSERT_EQ(calendars->at(0).texts.size(), 1u);
  EXPECT_EQ(count(calendars->at(0).texts[0], "BEGIN:VEVENT"), 3);
}

TEST_F(AkonadiStore, AStoppedServerIsAStoreErrorWithinTheLimit) {
  session.addBook("Work", {file("work.vcf", workCards)});
  const pid_t server = session.ownerPid(serverName);
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  // The bus answers for it: reading it tells what is wrong.
  EXPECT_TRUE(akonadi::present());
  auto books = akonadi::addressBooks();
  auto calendars = akonadi::calendars();
  kill(server, SIGCONT);
  ASSERT_FALSE(books);
  EXPECT_EQ(books.error(),
            "cannot read KDE's address books: the store did not answer within 4 seconds");
  ASSERT_FALSE(calendars);
  EXPECT_THAT(calendars.error(), HasSubstr("the store did not answer within 4 seconds"));
}

// This process's sockets, by inode.
std::set<std::string> sockets() {
  std::set<std::string> found;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with("socket:")) found.insert(target);
  }
  return found;
}

// The server dies while the read waits on it: the read ends, and does not
// wait for a server that nobody restarts. Its control process restarts a
// server that dies, and the read then gets everything from the new one.
TEST_F(AkonadiStore, AServerKilledWhileTheReadWaitsEnds) {
  session.addBook("Work", {file("work.vcf", workCards)});
  // A first read opens the connection to the bus, which later reads share.
  ASSERT_TRUE(akonadi::addressBooks());
  for (bool withControl : {false, true}) {
    SCOPED_TRACE(withControl ? "the control process killed too" : "the server alone killed");
    const auto before = sockets();
    const pid_t server = session.ownerPid(serverName);
    const pid_t control = session.ownerPid(controlName);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    auto read = std::async(std::launch::async, [] { return akonadi::addressBooks(); });
    // The read waits on the server once it has a connection of its own.
    for (;;) {
      auto now = sockets();
      if (std::any_of(now.begin(), now.end(), [&](const auto& s) { return !before.contains(s); })) {
        break;
      }
      if (read.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
        auto early = read.get();
        FAIL() << "the read ended before it connected: " << (early ? "no failure" : early.error());
      }
    }
    if (withControl) kill(control, SIGKILL);
    kill(server, SIGKILL);
    auto books = read.get();
    if (withControl) {
      ASSERT_FALSE(books);
      EXPECT_THAT(books.error(), testing::StartsWith("cannot read ")) << books.error();
    } else {
      ASSERT_TRUE(books) << books.error();
      ASSERT_EQ(books->size(), 1u);
      EXPECT_EQ(books->at(0).cards.size(), 2u);
    }
  }
}

// No Akonadi: no bus named, or a bus that is gone.
TEST(AkonadiStoreAbsent, NoBusIsAnEmptyStore) {
  testing_support::TempDir dir;
  const std::optional<std::string> unset;
  struct {
    const char* what;
    std::optional<std::string> address;
  } cases[] = {
      {"no bus named", unset},
      {"a bus that is not there", "unix:path=" + (dir.path() / "gone").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnvironment scoped({{"DBUS_SESSION_BUS_ADDRESS", c.address},
                              {"XDG_RUNTIME_DIR", dir.path().string()}});
    EXPECT_FALSE(akonadi::present());
    auto books = akonadi::addressBooks();
    ASSERT_TRUE(books) << books.error();
    EXPECT_TRUE(books->empty());
    auto calendars = akonadi::calendars();
    ASSERT_TRUE(calendars) << calendars.error();
    EXPECT_TRUE(calendars->empty());
  }
}

// A bus on which no server runs: the bus could start Akonadi's control
// process if anything asked for it by name, and nothing may.
TEST(AkonadiStoreAbsent, ABusWithoutTheServerIsAnEmptyStoreAndStartsNothing) {
  AkonadiSession bare(AkonadiSession::Server::absent);
  ScopedEnvironment scoped(bare.env());
  EXPECT_FALSE(akonadi::present());
  auto books = akonadi::addressBooks();
  ASSERT_TRUE(books) << books.error();
  EXPECT_TRUE(books->empty());
  auto calendars = akonadi::calendars();
  ASSERT_TRUE(calendars) << calendars.error();
  EXPECT_TRUE(calendars->empty());
  EXPECT_FALSE(bare.owned("org.freedesktop.Akonadi.Control"));
  EXPECT_FALSE(bare.owned("org.freedesktop.Akonadi"));
}

}  // namespace
