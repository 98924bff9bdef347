// Thunderbird's store on the profile that Thunderbird 153 itself wrote
// (fixtures/generate), unpacked afresh for each test.
#include "platform/stores/thunderbird/thunderbird.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/stores/thunderbird/profile.h"
#include "platform/testing/scoped_environment.h"
#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"

namespace platform::stores::thunderbird {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The fixture's home: HOME/.thunderbird with the profile Thunderbird made.
struct Home {
  TempDir dir;
  fs::path root = dir.path() / ".thunderbird";
  fs::path profile;

  Home() {
    fs::create_directories(root);
    auto untar = testing_support::run(
        "/bin/tar",
        {.args = {"-xzf", THUNDERBIRD_FIXTURES "/profile.tar.gz", "-C", root.string()}});
    if (untar.exitCode != 0) throw std::runtime_error("cannot unpack the fixture: " + untar.err);
    profile = *defaultProfileIn(root);
  }

  void appendPreference(const std::string& line) const {
    std::ofstream(profile / "prefs.js", std::ios::app) << line << "\n";
  }

  // Changes a database as a program that writes it would.
  void change(const std::string& file, const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((profile / file).c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
};

std::vector<std::string> titlesOf(const auto& collections) {
  std::vector<std::string> titles;
  for (const auto& c : collections) titles.push_back(c.title);
  return titles;
}

// The text of the calendar's one VCALENDAR that holds `uid`.
std::string textWith(const Calendar& calendar, const std::string& uid) {
  for (const auto& text : calendar.texts) {
    if (text.find("UID:" + uid + "\r\n") != std::string::npos) return text;
  }
  return {};
}

TEST(ThunderbirdStore, AddressBooksAreTheEnabledBooksWithTheirCards) {
  Home home;
  auto books = addressBooksIn(home.profile);
  ASSERT_TRUE(books) << books.error();
  // The collected addresses are left out; the personal book comes first.
  EXPECT_EQ(titlesOf(*books), (std::vector<std::string>{"Personal Address Book", "Work"}));
  ASSERT_EQ((*books)[0].cards.size(), 4u);
  ASSERT_EQ((*books)[1].cards.size(), 3u);
  // Each card is the vCard text that Thunderbird keeps, named by its UID.
  const Card& first = (*books)[0].cards[0];
  EXPECT_TRUE(
      first.text.starts_with("BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS"));
  EXPECT_NE(first.text.find("FN:Johnny Appleseed\r\n"), std::string::npos);
  EXPECT_NE(first.text.find("UID:" + first.name + "\r\n"), std::string::npos);
  // A card that had its own UID keeps it.
  bool kept = std::any_of((*books)[1].cards.begin(), (*books)[1].cards.end(), [](const Card& c) {
    return c.name == "6d5f1a5e-4b6a-4c1e-9a2e-6c0f2b1b9a11";
  });
  EXPECT_TRUE(kept);
}

TEST(ThunderbirdStore, TheCollectedBookCountsOnceTheUserNamedIt) {
  struct Case {
    const char* preference;
    std::vector<std::string> titles;
  } cases[] = {
      // Thunderbird's built-in name is a pointer to its translations.
      {R"(user_pref("ldap_2.servers.history.description", "chrome://messenger/locale/addressbook/addressBook.properties");)",
       {"Personal Address Book", "Work"}},
      {R"(user_pref("ldap_2.servers.history.description", "Newsletters");)",
       {"Personal Address Book", "Work", "Newsletters"}},
      // A renamed personal book keeps its place; books sort by name.
      {R"(user_pref("ldap_2.servers.pab.description", "Zuhause"); user_pref("ldap_2.servers.A.dirType", 101); user_pref("ldap_2.servers.A.filename", "abook-2.sqlite"); user_pref("ldap_2.servers.A.description", "Amigos");)",
       {"Zuhause", "Amigos", "Work"}},
      // LDAP directories keep nothing in the profile; a file outside it is
      // never opened.
      {R"(user_pref("ldap_2.servers.L.dirType", 0); user_pref("ldap_2.servers.L.filename", "ldap.sqlite"); user_pref("ldap_2.servers.X.dirType", 101); user_pref("ldap_2.servers.X.filename", "../../x.sqlite");)",
       {"Personal Address Book", "Work"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preference);
    Home home;
    home.appendPreference(c.preference);
    auto books = addressBooksIn(home.profile);
    ASSERT_TRUE(books) << books.error();
    EXPECT_EQ(titlesOf(*books), c.titles);
  }
  Home home;
  home.appendPreference(R"(user_pref("ldap_2.servers.history.description", "Newsletters");)");
  auto books = addressBooksIn(home.profile);
  ASSERT_TRUE(books);
  ASSERT_EQ(books->back().cards.size(), 2u);
  EXPECT_NE(books->back().cards[0].text.find("EMAIL;PREF=1:anna.schmidt@example.org"),
            std::string::npos);
}

TEST(ThunderbirdStore, ACardWithoutItsVCardIsMadeFromItsProperties) {
  // What an older Thunderbird left: named properties alone.
  Home home;
  home.change("abook.sqlite",
              "DELETE FROM properties WHERE name = '_vCard' AND card IN "
              "(SELECT card FROM properties WHERE name = 'DisplayName' AND value = 'Giulia Rossi');"
              "INSERT INTO properties SELECT card, 'BirthMonth', '3' FROM properties "
              "WHERE name = 'DisplayName' AND value = 'Giulia Rossi';"
              "INSERT INTO properties SELECT card, 'BirthDay', '7' FROM properties "
              "WHERE name = 'DisplayName' AND value = 'Giulia Rossi';"
              "INSERT INTO properties SELECT card, 'HomeCity', 'Roma; Italia' FROM properties "
              "WHERE name = 'DisplayName' AND value = 'Giulia Rossi';");
  auto books = addressBooksIn(home.profile);
  ASSERT_TRUE(books) << books.error();
  auto& cards = (*books)[0].cards;
  auto it = std::find_if(cards.begin(), cards.end(),
                         [](const Card& c) { return c.text.find("Giulia") != std::string::npos; });
  ASSERT_NE(it, cards.end());
  EXPECT_EQ(
      it->text,
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Giulia Rossi\r\nEMAIL;PREF=1:giulia.rossi@example.it\r\n"
      "BDAY;VALUE=DATE:--0307\r\nN:Rossi;Giulia;;;\r\nADR;TYPE=home:;;;Roma\\; Italia;;;\r\n"
      "UID:" +
          it->name + "\r\nEND:VCARD\r\n");
}

TEST(ThunderbirdStore, CalendarsAreTheEnabledOnesRebuiltAsICalendar) {
  Home home;
  auto calendars = calendarsIn(home.profile);
  ASSERT_TRUE(calendars) << calendars.error();
  // "Old classes" is disabled; the subscribed feed comes from its offline copy.
  EXPECT_EQ(titlesOf(*calendars), (std::vector<std::string>{"Home", "Work", "Holidays"}));
  EXPECT_EQ((*calendars)[0].texts.size(), 6u);
  EXPECT_EQ((*calendars)[1].texts.size(), 3u);
  EXPECT_EQ((*calendars)[2].texts.size(), 4u);
  for (const auto& calendar : *calendars) {
    for (const auto& text : calendar.texts) {
      icalcomponent* parsed = icalparser_parse_string(text.c_str());
      ASSERT_NE(parsed, nullptr) << text;
      EXPECT_EQ(icalcomponent_count_errors(parsed), 0) << text;
      icalcomponent_free(parsed);
    }
  }
  struct Case {
    std::size_t calendar;
    const char* uid;
    std::vector<const char*> lines;  // in the text, in this order
  } cases[] = {
      // A weekly series in its zone, with two exceptions and a moved,
      // retitled override.
      {0,
       "4qk2v1s9t0c3m7e5p8r6a2b1d0@google.com",
       {"DTSTART;TZID=Europe/Berlin:20260105T093000", "DTEND;TZID=Europe/Berlin:20260105T094500",
        "SUMMARY:Team stand-up", "SEQUENCE:2", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR",
        "EXDATE;TZID=Europe/Berlin:20260216T093000", "EXDATE;TZID=Europe/Berlin:20260218T093000",
        "END:VEVENT", "BEGIN:VEVENT", "RECURRENCE-ID;TZID=Europe/Berlin:20260121T093000",
        "DTSTART;TZID=Europe/Berlin:20260121T110000", "SUMMARY:Team stand-up (moved)",
        "LOCATION:Room Spree\\, 3rd floor"}},
      // All-day events: dates; a yearly one from before 1970.
      {0,
       "7b1c9e2f3a4d5e6f7a8b9c0d1e@google.com",
       {"DTSTART;VALUE=DATE:20260214", "DTEND;VALUE=DATE:20260215"}},
      {0, "birthday-anna-1984@google.com", {"DTSTART;VALUE=DATE:19840307", "RRULE:FREQ=YEARLY"}},
      {0,
       "1a2b3c4d5e6f7g8h9i0j1k2l3m@google.com",
       {"DTSTART;VALUE=DATE:20260720", "DESCRIPTION;ALTREP=\"data:text/html,",
        "Flights LH 778 / QF 1\\nHotel: Harbour View", "LOCATION:Sydney NSW\\, Australia"}},
      // South of the equator, UTC, and a floating time.
      {0, "9z8y7x6w5v4u3t2s1r0q@google.com", {"DTSTART;TZID=Australia/Sydney:20260723T190000"}},
      {0, "utc-call-20260310@google.com", {"DTSTART:20260310T160000Z", "DTEND:20260310T170000Z"}},
      {1, "floating-lunch-2026", {"DTSTART:20260312T123000", "LOCATION:Trattoria da Enzo"}},
      // Exchange's Windows zones, a monthly rule with an exception and an
      // override.
      {1,
       "040000008200E00074C5B7101A82E0080000000050B2F0B1C67DDA01000000000000000010000000E4B6C0E3F5A"
       "2B84EA0B1C2D3E4F5A6B7",
       {"DTSTART;TZID=W. Europe Standard Time:20260108T100000", "SUMMARY:Monthly review",
        "PRIORITY:5", "CLASS:PUBLIC", "STATUS:CONFIRMED",
        "DESCRIPTION:Agenda:\\n1. Numbers\\n2. Hiring\\n", "X-MICROSOFT-CDO-BUSYSTATUS:BUSY",
        "RRULE:FREQ=MONTHLY;BYDAY=1TH;UNTIL=20261203T090000Z",
        "EXDATE;TZID=W. Europe Standard Time:20260402T100000",
        "RECURRENCE-ID;TZID=W. Europe Standard Time:20260507T100000",
        "DTSTART;TZID=W. Europe Standard Time:20260507T140000", "LOCATION:Board room"}},
      {1,
       "040000008200E00074C5B7101A82E00800000000A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6",
       {"DTSTART;TZID=Eastern Standard Time:20260309T090000"}},
      {2,
       "de-neujahr",
       {"DTSTART;VALUE=DATE:20250101", "CATEGORIES:Holidays",
        "RRULE:FREQ=YEARLY;BYMONTH=1;BYMONTHDAY=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    const std::string text = textWith((*calendars)[c.calendar], c.uid);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text.starts_with("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"));
    std::size_t at = 0;
    for (const char* line : c.lines) {
      auto found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " after " << at << " in\n" << text;
      if (found != std::string::npos) at = found;
    }
  }
}

TEST(ThunderbirdStore, AZoneThunderbirdKeepsWholeTravelsWithItsEvents) {
  // A zone outside Thunderbird's own database: the storage holds its
  // definition, and the text carries it as a VTIMEZONE.
  Home home;
  const std::string zone =
      "BEGIN:VTIMEZONE\r\nTZID:Office, Pune\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE";
  home.change("calendar-data/local.sqlite", "UPDATE cal_events SET event_start_tz = '" + zone +
                                                "', event_end_tz = '" + zone +
                                                "' WHERE id = 'floating-lunch-2026';");
  auto calendars = calendarsIn(home.profile);
  ASSERT_TRUE(calendars) << calendars.error();
  const std::string text = textWith((*calendars)[1], "floating-lunch-2026");
  // 12:30 counted as UTC when it was stored floating is 18:00 in Pune.
  EXPECT_NE(text.find("\r\nDTSTART;TZID=\"Office, Pune\":20260312T180000\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("BEGIN:VTIMEZONE\r\nTZID:Office\\, Pune\r\n"), std::string::npos) << text;
  EXPECT_LT(text.find("END:VTIMEZONE"), text.find("BEGIN:VEVENT"));
}

TEST(ThunderbirdStore, WhatTheTablesHoldNeverEndsTheEventItIsIn) {
  // Rows that would add lines of their own to the text: a rule that goes
  // on to end the event, a value with a line end where none can be escaped,
  // a name that is no property name, a parameter value with a quote.
  Home home;
  home.change("calendar-data/local.sqlite",
              "INSERT INTO cal_recurrence VALUES ('floating-lunch-2026', "
              "'669cd3a4-5fd1-4e5f-ae8b-3d12523a37bc', 'RRULE:FREQ=DAILY' || char(13, 10) || "
              "'END:VEVENT' || char(13, 10));"
              "UPDATE cal_events SET flags = flags | 16 WHERE id = 'floating-lunch-2026';"
              "INSERT INTO cal_properties VALUES ('floating-lunch-2026', 'X-EVIL', 'a' || "
              "char(10) || 'END:VEVENT', NULL, NULL, '669cd3a4-5fd1-4e5f-ae8b-3d12523a37bc');"
              "INSERT INTO cal_properties VALUES ('floating-lunch-2026', 'BAD:NAME', 'x', NULL, "
              "NULL, '669cd3a4-5fd1-4e5f-ae8b-3d12523a37bc');"
              "INSERT INTO cal_properties VALUES ('floating-lunch-2026', 'COMMENT', 'two' || "
              "char(10) || 'lines', NULL, NULL, '669cd3a4-5fd1-4e5f-ae8b-3d12523a37bc');"
              "INSERT INTO cal_parameters VALUES ('669cd3a4-5fd1-4e5f-ae8b-3d12523a37bc', "
              "'floating-lunch-2026', NULL, NULL, 'COMMENT', 'X-NOTE', 'say \"hi\"');"
              "INSERT INTO cal_parameters VALUES ('669cd3a4-5fd1-4e5f-ae8b-3d12523a37bc', "
              "'floating-lunch-2026', NULL, NULL, 'COMMENT', 'LANGUAGE', 'en:GB');"
              "UPDATE cal_events SET title = 'Lunch; then' || char(13, 10) || 'END:VCALENDAR' "
              "WHERE id = 'floating-lunch-2026';");
  auto calendars = calendarsIn(home.profile);
  ASSERT_TRUE(calendars) << calendars.error();
  const std::string text = textWith((*calendars)[1], "floating-lunch-2026");
  EXPECT_EQ(text,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Vessik//Thunderbird profile//EN\r\n"
            "BEGIN:VEVENT\r\nUID:floating-lunch-2026\r\nDTSTAMP:20260105T080000Z\r\n"
            "DTSTART:20260312T123000\r\nDTEND:20260312T133000\r\n"
            "SUMMARY:Lunch\\; then\\nEND:VCALENDAR\r\nLOCATION:Trattoria da Enzo\r\n"
            "COMMENT;LANGUAGE=\"en:GB\":two\\nlines\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

TEST(ThunderbirdStore, OnlyWhatThunderbirdShowsIsRead) {
  struct Case {
    const char* change;  // to local.sqlite, or a preference when it starts with user_pref
    std::vector<std::string> titles;
    std::size_t homeTexts;
  } cases[] = {
      {"", {"Home", "Work", "Holidays"}, 6},
      // Enabled again, the old calendar counts, in the list's order.
      {R"(user_pref("calendar.registry.ec3abb44-a2c2-48b1-82af-7ae3b8794725.disabled", false);)",
       {"Home", "Work", "Old classes", "Holidays"},
       6},
      // A network calendar without an offline copy has nothing here.
      {R"(user_pref("calendar.registry.f54e395f-9ccc-42f3-85eb-9683d1552fc2.cache.enabled", false);)",
       {"Home", "Work", "Holidays"},
       6},
      // An item deleted while offline, waiting for the server.
      {"UPDATE cal_events SET offline_journal = 4 WHERE id = 'utc-call-20260310@google.com';",
       {"Home", "Work", "Holidays"},
       5},
      // An override whose master is gone is never shown.
      {"DELETE FROM cal_events WHERE id = '4qk2v1s9t0c3m7e5p8r6a2b1d0@google.com' AND "
       "recurrence_id IS NULL;",
       {"Home", "Work", "Holidays"},
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Home home;
    std::string change = c.change;
    if (change.starts_with("user_pref")) {
      home.appendPreference(change);
    } else if (!change.empty()) {
      home.change("calendar-data/local.sqlite", change);
    }
    auto calendars = calendarsIn(home.profile);
    ASSERT_TRUE(calendars) << calendars.error();
    EXPECT_EQ(titlesOf(*calendars), c.titles);
    EXPECT_EQ((*calendars)[0].texts.size(), c.homeTexts);
  }
}

TEST(ThunderbirdStore, TheProfileIsFoundAsThunderbirdFindsIt) {
  struct Case {
    const char* profiles;  // profiles.ini
    const char* installs;  // installs.ini, or none
    const char* chosen;    // the folder, or "" for none
  } cases[] = {
      // One install: its default, whatever profiles.ini marks.
      {"[Profile0]\nName=a\nIsRelative=1\nPath=a.default\nDefault=1\n[Profile1]\nName="
       "b\nIsRelative=1\nPath=b.default-esr\n",
       "[B2E1B03B5B412AF3]\nDefault=b.default-esr\nLocked=1\n", "b.default-esr"},
      // Several installs: the one profiles.ini marks as the default.
      {"[Profile0]\nName=a\nIsRelative=1\nPath=a.default\nDefault=1\n[Profile1]\nName="
       "b\nIsRelative=1\nPath=b.default-esr\n",
       "[B2E1B03B5B412AF3]\nDefault=b.default-esr\n[0A1B2C3D4E5F6A7B]\nDefault=b.default-esr\n",
       "a.default"},
      // The install's default gone: profiles.ini's.
      {"[Profile0]\nName=a\nIsRelative=1\nPath=a.default\nDefault=1\n",
       "[B2E1B03B5B412AF3]\nDefault=gone\n", "a.default"},
      // No installs.ini, nothing marked: the only profile.
      {"[General]\nStartWithLastProfile=1\n\n[Profile0]\r\nName=a\r\nIsRelative=1\r\nPath=a."
       "default\r\n",
       nullptr, "a.default"},
      // Two profiles, none marked: none to choose.
      {"[Profile0]\nPath=a.default\n[Profile1]\nPath=b.default-esr\n", nullptr, ""},
      // An absolute path.
      {"[Profile0]\nName=x\nIsRelative=0\nPath=ROOT/elsewhere\nDefault=1\n", nullptr, "elsewhere"},
      // A profile folder that is not there.
      {"[Profile0]\nPath=missing\nDefault=1\n", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profiles);
    TempDir dir;
    for (const char* folder : {"a.default", "b.default-esr", "elsewhere"})
      fs::create_directories(dir.path() / folder);
    std::string profiles = c.profiles;
    if (auto at = profiles.find("ROOT"); at != std::string::npos)
      profiles.replace(at, 4, dir.path().string());
    dir.write("profiles.ini", profiles);
    if (c.installs) dir.write("installs.ini", c.installs);
    auto chosen = defaultProfileIn(dir.path());
    if (*c.chosen) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(fs::path(*chosen).filename(), c.chosen);
    } else {
      EXPECT_FALSE(chosen);
    }
  }
}

TEST(ThunderbirdStore, NoProfileIsAnEmptyStore) {
  TempDir home;
  testing_support::ScopedEnvironment env({{"HOME", home.path().string()}});
  auto books = addressBooks();
  auto calendars = thunderbird::calendars();
  ASSERT_TRUE(books);
  ASSERT_TRUE(calendars);
  EXPECT_TRUE(books->empty());
  EXPECT_TRUE(calendars->empty());

  // Thunderbird's fresh profile, before it made any database: empty books.
  Home fresh;
  fs::remove(fresh.profile / "abook.sqlite");
  fs::remove_all(fresh.profile / "calendar-data");
  testing_support::ScopedEnvironment freshHome({{"HOME", fresh.dir.path().string()}});
  books = addressBooks();
  calendars = thunderbird::calendars();
  ASSERT_TRUE(books) << books.error();
  ASSERT_TRUE(calendars) << calendars.error();
  EXPECT_EQ(titlesOf(*books), (std::vector<std::string>{"Personal Address Book", "Work"}));
  EXPECT_TRUE((*books)[0].cards.empty());
  EXPECT_EQ(titlesOf(*calendars), (std::vector<std::string>{"Home", "Work", "Holidays"}));
  EXPECT_TRUE((*calendars)[0].texts.empty());
}

TEST(ThunderbirdStore, ADamagedDatabaseIsTheStoresError) {
  Home home;
  std::ofstream(home.profile / "abook-1.sqlite", std::ios::trunc)
      << "not a database, a text file\n";
  std::ofstream(home.profile / "calendar-data" / "local.sqlite", std::ios::trunc)
      << std::string(4096, 'x');
  auto books = addressBooksIn(home.profile);
  ASSERT_FALSE(books);
  EXPECT_EQ(books.error(), "cannot read address book \"Work\": file is not a database");
  auto calendars = calendarsIn(home.profile);
  ASSERT_FALSE(calendars);
  EXPECT_EQ(calendars.error(), "cannot read calendar \"Home\": file is not a database");
}

// Another process with the database open, as Thunderbird holds it: it runs
// each statement it is sent, then answers "ok" (or the error).
class Writer {
 public:
  explicit Writer(const fs::path& database) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    testing_support::Command command(
        "/usr/bin/python3",
        {"-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
         "for line in sys.stdin:\n"
         "    try:\n"
         "        db.executescript(line) if line.startswith('PRAGMA') else db.execute(line)\n"
         "        print('ok', flush=True)\n"
         "    except Exception as e:\n"
         "        print(e, flush=True)\n",
         database.string()},
        {});
    pid_ = fork();
    if (pid_ == 0) command.exec(in[0], out[1], -1);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Writer() {
    close(in_);
    close(out_);
    waitpid(pid_, nullptr, 0);
  }

  std::string run(const std::string& statement) {
    std::string line = statement + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return "write failed";
    std::string answer;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

std::size_t cardsIn(const AddressBooks& books, std::size_t book) {
  return books ? (*books)[book].cards.size() : 0;
}

TEST(ThunderbirdStore, ADatabaseThatThunderbirdHasOpenIsReadAsItStands) {
  Home home;
  const fs::path book = home.profile / "abook.sqlite";
  {
    Writer thunderbird(book);
    // Thunderbird's connection: the log grows, nothing is copied back yet.
    ASSERT_EQ(thunderbird.run("PRAGMA wal_autocheckpoint=0;"), "ok");
    ASSERT_EQ(
        thunderbird.run(
            "INSERT INTO properties VALUES ('new-card', '_vCard', "
            "'BEGIN:VCARD' || char(13, 10) || 'VERSION:4.0' || char(13, 10) || 'FN:Committed' || "
            "char(13, 10) || 'END:VCARD' || char(13, 10))"),
        "ok");
    EXPECT_GT(fs::file_size(home.profile / "abook.sqlite-wal"), 0u);
    // A transaction in progress, holding the write lock.
    ASSERT_EQ(thunderbird.run("BEGIN IMMEDIATE"), "ok");
    ASSERT_EQ(
        thunderbird.run("INSERT INTO properties VALUES ('half-card', '_vCard', 'BEGIN:VCARD')"),
        "ok");

    auto books = addressBooksIn(home.profile);
    ASSERT_TRUE(books) << books.error();
    EXPECT_EQ(cardsIn(books, 0), 5u);  // the committed card, not the one in progress
    EXPECT_EQ((*books)[0].cards.back().name, "new-card");

    // The writer goes on while the reader has finished: nothing of ours
    // holds it up.
    ASSERT_EQ(thunderbird.run("COMMIT"), "ok");
    ASSERT_EQ(thunderbird.run("PRAGMA wal_checkpoint(TRUNCATE);"), "ok");
    EXPECT_EQ(cardsIn(addressBooksIn(home.profile), 0), 6u);
  }
  // Closed: the file is read alone, and reading it makes no files beside it.
  auto before = std::distance(fs::directory_iterator(home.profile), fs::directory_iterator());
  EXPECT_EQ(cardsIn(addressBooksIn(home.profile), 0), 6u);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.profile), fs::directory_iterator()), before);
  EXPECT_FALSE(fs::exists(home.profile / "abook-1.sqlite-shm"));
}

TEST(ThunderbirdStore, ADatabaseLockedForGoodIsTheStoresError) {
  Home home;
  Writer owner(home.profile / "calendar-data" / "local.sqlite");
  // A connection that keeps the database to itself, in exclusive locking
  // mode, with its changes in the log.
  ASSERT_EQ(owner.run("PRAGMA locking_mode=EXCLUSIVE; PRAGMA wal_autocheckpoint=0;"), "ok");
  ASSERT_EQ(owner.run("UPDATE cal_events SET title = 'Mine' WHERE id = 'floating-lunch-2026'"),
            "ok");
  auto calendars = calendarsIn(home.profile);
  ASSERT_FALSE(calendars);
  EXPECT_EQ(calendars.error(), "cannot read calendar \"Home\": database is locked");
}

}  // namespace
}  // namespace platform::stores::thunderbird
