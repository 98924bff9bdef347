/*
 * Checks the contacts store against small vCard files written into temporary directories. A test
 * writes its files, then readStore points VESSIK_CONTACTS_PATH at them, runs the store and hands
 * back the contacts with the outcome; only the test of the default collection drives the store
 * itself. Where many inputs share one check, they sit in a table and SCOPED_TRACE or a message
 * names the failing row. The environment is shared by the whole process, so a setting has to be in
 * place before the store runs and has to outlive the read.
 */
#include "platform/contacts/contact_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_dir.h"

namespace platform::contacts {
namespace {

// These tests read files alone: no session bus, so no desktop store.
const testing_support::ScopedEnvironment noDesktopStore({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                         {"XDG_RUNTIME_DIR", "/nonexistent"}});

// Sets VESSIK_CONTACTS_PATH for one test and reads the store.
struct Read {
  // Filled as the callback runs, so after a failure it still holds the contacts passed on before
  // the error.
  std::vector<Contact> contacts;
  // A default-constructed expected<void, ...> counts as success, so this means nothing until
  // readStore has assigned it.
  std::expected<void, std::string> outcome;
};

// The argument is the raw value of the variable: one directory, one file, or several joined with
// colons.
Read readStore(const std::string& path) {
  // Declared before the store, so the variable is set whether the constructor or enumerateContacts
  // reads it, and it goes out of scope after the store.
  testing_support::ScopedEnvironment env({{"VESSIK_CONTACTS_PATH", path}});
  Read read;
  ContactStore store;
  // The empty braces give a default FetchRequest, so every read made here unifies cards by UID.
  // Capturing `read` by reference is sound because the callback runs synchronously, before the
  // function returns.
  read.outcome = store.enumerateContacts({}, [&](const Contact& c) { read.contacts.push_back(c); });
  return read;
}

// Every line of the body must bring its own CRLF, because END:VCARD follows the body directly:
// without it the last property and END would be one line. An FN line as body gives four lines:
// BEGIN, VERSION, FN, END.
std::string card(std::string_view version, std::string_view body) {
  return "BEGIN:VCARD\r\nVERSION:" + std::string(version) + "\r\n" + std::string(body) +
         "END:VCARD\r\n";
}

// Files are read in name order, so a.vcf to d.vcf become contacts 0 to 3 and the checks can go by
// index.
TEST(ContactStore, ReadsEveryVCardVersion) {
  testing_support::TempDir dir;
  // N puts the family name first, and =C3=BC is the UTF-8 encoding of ü, so
  // M=C3=BCller;J=C3=BCrgen must give family name Müller and given name Jürgen. N has two of its
  // five parts here, which must be enough.
  dir.write("book/a.vcf",
            card("2.1",
                 "UID:v21\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen\r\n"
                 "TEL;HOME:+49 30 1234\r\n"));
  dir.write("book/b.vcf", card("3.0", "UID:v30\r\nFN:Ann Smith\r\nN:Smith;Ann;;;\r\n"));
  dir.write(
      "book/c.vcf",
      card("4.0", "UID:v40\r\nFN:Zoë Ōtsuka\r\nN:Ōtsuka;Zoë;;;\r\nEMAIL:zoe@example.org\r\n"));
  // With neither FN nor N, only the organization is left to show; it must not leak into the given
  // name.
  dir.write("book/d.vcf", card("2.1", "UID:company\r\nORG:Acme Only\r\n"));
  auto read = readStore(dir.path() / "book");
  ASSERT_TRUE(read.outcome) << read.outcome.error();
  // An ASSERT, since the checks below index the vector and would read past its end if a card were
  // lost.
  ASSERT_EQ(read.contacts.size(), 4u);
  EXPECT_EQ(read.contacts[0].identifier, "v21");
  EXPECT_EQ(read.contacts[0].givenName, "Jürgen");
  EXPECT_EQ(read.contacts[0].familyName, "Müller");
  // No FN: the name is composed from N.
  EXPECT_EQ(fullNameFromContact(read.contacts[0]), "Jürgen Müller");
  EXPECT_EQ(read.contacts[0].phoneNumbers, std::vector<std::string>{"+49 30 1234"});
  EXPECT_EQ(fullNameFromContact(read.contacts[1]), "Ann Smith");
  EXPECT_EQ(fullNameFromContact(read.contacts[2]), "Zoë Ōtsuka");
  EXPECT_EQ(read.contacts[2].emailAddresses, std::vector<std::string>{"zoe@example.org"});
  // A company's card without FN or N shows the organization.
  EXPECT_EQ(fullNameFromContact(read.contacts[3]), "Acme Only");
  EXPECT_EQ(read.contacts[3].givenName, "");
}

TEST(ContactStore, KeepsPhonesInOrderWithoutTheUriPrefix) {
  testing_support::TempDir dir;
  // The first value is a URI, tel:+1-555-0100: the prefix goes, the hyphens stay. The second is
  // plain text and keeps its spaces, so neither number is normalized.
  dir.write("book/a.vcf", card("4.0",
                               "UID:p\r\nFN:P\r\nTEL;TYPE=home;VALUE=uri:tel:+1-555-0100\r\n"
                               "TEL;TYPE=work:+1 555 0101\r\n"));
  auto read = readStore(dir.path() / "book");
  ASSERT_EQ(read.contacts.size(), 1u);
  EXPECT_EQ(read.contacts[0].phoneNumbers,
            (std::vector<std::string>{"+1-555-0100", "+1 555 0101"}));
}

// The less obvious rows: a year is dropped only when it equals the one in X-APPLE-OMIT-YEAR, so
// 1604 vanishes and 1990 stays. 23:30 UTC on 7 March stays 7 March, with no shift to local time.
// 29 February is valid in year 0, a leap year in the proleptic Gregorian calendar, while month 13,
// day 32 gives no birthday at all.
TEST(ContactStore, BirthdaysWithAndWithoutYears) {
  struct Case {
    // One content line, or several joined with CRLF; the loop adds the last line end.
    const char* line;
    // nullopt demands that the part be absent. That differs from 0, which is a year the card
    // states.
    std::optional<int> year;  // expected
    std::optional<int> month, day;
    // When false, the contact must have no birthday, and the expected parts are not compared.
    bool present = true;
  } cases[] = {
      {"BDAY:1984-03-07", 1984, 3, 7},
      {"BDAY:19840307", 1984, 3, 7},
      {"BDAY:--0307", std::nullopt, 3, 7},
      {"BDAY:--03-07", std::nullopt, 3, 7},
      // Address books export a year-less birthday with a stand-in year.
      {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-07", std::nullopt, 3, 7},
      {"BDAY;X-APPLE-OMIT-YEAR=1604:1990-03-07", 1990, 3, 7},
      {"BDAY:1984-03-07T23:30:00Z", 1984, 3, 7},
      {"BDAY;CALSCALE=chinese:19840307", std::nullopt, std::nullopt, std::nullopt, false},
      // Phones write a year-less birthday with year 0, which Qt's calendar lacks.
      {"BDAY:00000307", 0, 3, 7},
      {"BDAY:0000-03-07", 0, 3, 7},
      {"BDAY:00000229", 0, 2, 29},
      {"BDAY:00001332", std::nullopt, std::nullopt, std::nullopt, false},
      // Apple's address book groups a birthday with its label.
      {"item4.BDAY:1975-04-01\r\nitem4.X-ABLabel:_$!<Anniversary>!$_", 1975, 4, 1},
      {"NOTE:no birthday", std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing_support::TempDir dir;
    // Each row gets a fresh directory, so no card of an earlier row can be read again.
    dir.write("book/a.vcf", card("4.0", "UID:b\r\nFN:B\r\n" + std::string(c.line) + "\r\n"));
    auto read = readStore(dir.path() / "book");
    ASSERT_EQ(read.contacts.size(), 1u);
    const auto& birthday = read.contacts[0].birthday;
    ASSERT_EQ(birthday.has_value(), c.present);
    // Only rows that expect no birthday get here without one, because the assertion above has
    // already compared the two.
    if (!birthday) continue;
    EXPECT_EQ(birthday->year, c.year);
    EXPECT_EQ(birthday->month, c.month);
    EXPECT_EQ(birthday->day, c.day);
  }
}

// Address books as phones and web mail export them.
constexpr const char* appleCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//macOS 14.2//EN\r\n"
    "N:Appleseed;Johnny;;;\r\nFN:Johnny Appleseed\r\nORG:Example Co.;\r\n"
    "EMAIL;type=INTERNET;type=HOME:johnny@example.com\r\n"
    "item1.EMAIL;type=INTERNET;type=pref:j.appleseed@work.example\r\n"
    "item1.X-ABLabel:_$!<Other>!$_\r\n"
    "TEL;type=CELL;type=VOICE;type=pref:+1 555 0100\r\n"
    "item2.TEL:+1 555 0101\r\nitem2.X-ABLabel:Boat\r\n"
    "TEL;type=WORK;type=VOICE:+1 555 0102\r\n"
    "item3.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United States\r\n"
    "item3.X-ABADR:us\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/"
    "2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkS\r\n"
    " Ew8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2wBDAQkJCQwLDBgN\r\n"
    "UID:3C2A8E6B-5D2F-4B1A-9C3E-ABCDEF012345\r\nEND:VCARD\r\n";
// Has no UID, so its identifier comes from the file name, which the test of identifiers relies on.
// One e-mail address appears twice on purpose. The folded NOTE lines start with two spaces: the
// first marks the fold, the second belongs to the text.
constexpr const char* googleCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Example\r\nN:Example;Ann;;;\r\n"
    "EMAIL;TYPE=INTERNET;TYPE=HOME:ann@example.com\r\n"
    "EMAIL;TYPE=INTERNET;TYPE=WORK:ann@work.example\r\n"
    "EMAIL;TYPE=INTERNET;TYPE=HOME:ann@example.com\r\n"
    "item1.EMAIL;TYPE=INTERNET:ann.other@example.net\r\nitem1.X-ABLabel:School\r\n"
    "TEL;TYPE=CELL:(555) 010-0103\r\nitem2.TEL:+1 555 0104\r\nitem2.X-ABLabel:Pager\r\n"
    "NOTE:Met at the conference in 2019. Prefers e-mail to calls\\, and writes in\r\n"
    "  English or French. Long notes like this one fold over several lines\r\n"
    "  in Google's export.\r\nEND:VCARD\r\n";
// The ADR value breaks inside a word: the "=" that ends "Deutsch=" is a soft break, so the next
// line completes it to "Deutschland". In NOTE, =0D=0A is a line break within the text, while the
// final "=" again only joins lines.
constexpr const char* phoneCard =
    "BEGIN:VCARD\r\nVERSION:2.1\r\n"
    "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
    "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
    "TEL;CELL;PREF:+4915112345678\r\nTEL;HOME:+49301234567\r\n"
    "EMAIL;PREF;INTERNET:juergen@example.de\r\nEMAIL;INTERNET:j@example.de\r\n"
    "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=C3=9Fe "
    "5;Berlin;;10115;Deutsch=\r\n"
    "land\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:Erste Zeile=0D=0Azweite Zeile=0D=0A=\r\ndritte Zeile\r\n"
    "END:VCARD\r\n";

// Grouped properties such as "item2.TEL" must be merged at their place in the card, not added
// after the ungrouped ones: in the first row the grouped number stands between two plain ones and
// must come out second.
TEST(ContactStore, EveryPhoneEmailAndAddressInCardOrderGroupedOrNot) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> phones, emails;
    // Only the number is compared. A LABEL must not add to it: alone it gives 0, beside an ADR it
    // gives 1.
    std::size_t addresses;
  } cases[] = {
      {"Apple export",
       appleCard,
       {"+1 555 0100", "+1 555 0101", "+1 555 0102"},
       // A preferred e-mail keeps its place.
       {"johnny@example.com", "j.appleseed@work.example"},
       1},
      // Repeats are kept as the card has them.
      {"Google export",
       googleCard,
       {"(555) 010-0103", "+1 555 0104"},
       {"ann@example.com", "ann@work.example", "ann@example.com", "ann.other@example.net"},
       0},
      {"phone, vCard 2.1 quoted-printable",
       phoneCard,
       {"+4915112345678", "+49301234567"},
       {"juergen@example.de", "j@example.de"},
       1},
      {"version 4.0 PREF and an empty value",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:P\r\nEMAIL:b@example.org\r\nEMAIL;PREF=1:a@example.org\r\n"
       "EMAIL:\r\nitem1.EMAIL:c@example.org\r\nEND:VCARD\r\n",
       {},
       {"b@example.org", "a@example.org", "", "c@example.org"},
       0},
      // Text values are unescaped.
      {"escaped e-mails",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:E\r\nEMAIL:semicolon\\;@points.net\r\n"
       "EMAIL;TYPE=work:\"a\\,b\"@example.org\r\nitem1.EMAIL:back\\\\slash@example.org\r\n"
       "END:VCARD\r\n",
       {},
       {"semicolon;@points.net", "\"a,b\"@example.org", "back\\slash@example.org"},
       0},
      // LABEL is the printed form of an address, not one (Evolution 1.x, Lotus Notes).
      {"LABEL without ADR",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:L\r\nLABEL;TYPE=HOME:1 Main St\\nSpringfield\r\n"
       "END:VCARD\r\n",
       {},
       {},
       0},
      {"LABEL of another type than its ADR",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:L\r\nADR;TYPE=WORK:;;2 Elm St;Springfield;IL;;\r\n"
       "item1.LABEL;TYPE=HOME:1 Main St\r\nEND:VCARD\r\n",
       {},
       {},
       1},
      {"LABEL in quoted-printable over two lines, vCard 2.1",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Notes;Lotus\r\n"
       "LABEL;HOME;ENCODING=QUOTED-PRINTABLE:1 Main St=0D=0A=\r\nSpringfield\r\n"
       "TEL;WORK:+1 555 0199\r\nEND:VCARD\r\n",
       {"+1 555 0199"},
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    dir.write("book/a.vcf", c.file);
    auto read = readStore(dir.path() / "book");
    ASSERT_TRUE(read.outcome) << read.outcome.error();
    ASSERT_EQ(read.contacts.size(), 1u);
    EXPECT_EQ(read.contacts[0].phoneNumbers, c.phones);
    EXPECT_EQ(read.contacts[0].emailAddresses, c.emails);
    EXPECT_EQ(read.contacts[0].postalAddresses.size(), c.addresses);
  }
  // The table counts addresses without looking inside them, so the quoted-printable card is read
  // once more for its decoded text.
  testing_support::TempDir dir;
  dir.write("book/a.vcf", phoneCard);
  auto read = readStore(dir.path() / "book");
  ASSERT_EQ(read.contacts.size(), 1u);
  EXPECT_EQ(read.contacts[0].fullName, "Jürgen Müller");
  EXPECT_EQ(read.contacts[0].postalAddresses[0].country, "Deutschland");
}

// The "#" suffix shows how many cards the store saw in a file: a lone card is "a", the first of
// two is "a#1". A stray END or a nested card that was counted would therefore change the
// identifiers, not just the number of contacts. In the last row END must not be drawn into the
// value before it, or the second card would be lost with the first.
TEST(ContactStore, NoPhantomCardsAndNoInventedIds) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> ids;  // expected, and the same on every run
  } cases[] = {
      {"byte order mark", "\xEF\xBB\xBF" + std::string(googleCard), {"a"}},
      {"byte order mark before each of two cards",
       "\xEF\xBB\xBF" + card("3.0", "FN:One\r\n") + "\xEF\xBB\xBF" + card("3.0", "FN:Two\r\n"),
       {"a#1", "a#2"}},
      {"stray END", std::string(googleCard) + "END:VCARD\r\n", {"a"}},
      {"stray END between cards",
       card("3.0", "FN:One\r\n") + "END:VCARD\r\n" + card("3.0", "UID:two\r\nFN:Two\r\n"),
       {"a#1", "two"}},
      {"a card inside a card",
       card("2.1", "FN:Outer\r\nAGENT:\r\n" + card("2.1", "FN:Inner\r\n")),
       {"a"}},
      {"soft break before END, then another card",
       card("2.1", "N;ENCODING=QUOTED-PRINTABLE:a==\r\n") + card("2.1", "UID:b\r\nFN:B\r\n"),
       {"a#1", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    dir.write("book/a.vcf", c.file);
    // The same file is read twice, so an identifier made up anew on each read would show.
    for (int run = 0; run < 2; ++run) {
      auto read = readStore(dir.path() / "book");
      ASSERT_TRUE(read.outcome) << read.outcome.error();
      std::vector<std::string> ids;
      for (const auto& contact : read.contacts) ids.push_back(contact.identifier);
      EXPECT_EQ(ids, c.ids);
    }
  }
}

// A name already taken by an earlier file or by a real UID gives way to the file's whole path
// without ".vcf". So "contacts" goes to home, and the file of that name in work gets its path,
// with "#1" and "#2" for its two cards.
TEST(ContactStore, CardsWithoutUidKeepTheirPeopleAcrossCollections) {
  testing_support::TempDir dir;
  // Two single-file exports of the same name, a UID that looks like a file
  // name, and a file name that is not UTF-8.
  dir.write("home/contacts.vcf", card("3.0", "FN:Home One\r\n") + card("3.0", "FN:Home Two\r\n"));
  dir.write("work/contacts.vcf", card("3.0", "FN:Work One\r\n") + card("3.0", "FN:Work Two\r\n"));
  dir.write("work/solo.vcf", card("3.0", "FN:Solo\r\n"));
  // Sorts after solo.vcf, yet this card keeps the identifier "solo" and the earlier file falls
  // back to its path: a UID written in a card outranks a name derived from a file.
  dir.write("work/z.vcf", card("3.0", "UID:solo\r\nFN:Has the UID solo\r\n"));
  // The file name holds the single byte E9, which is not valid UTF-8; the FN inside is. In the
  // identifier the byte becomes U+FFFD, the bytes EF BF BD, while the full name is untouched.
  dir.write("work/Ren\xE9.vcf", card("2.1", "FN:Ren\xC3\xA9\r\n"));
  const auto home = dir.path() / "home", work = dir.path() / "work";
  const std::string path = home.string() + ":" + work.string();
  std::vector<std::string> first;
  for (int run = 0; run < 2; ++run) {
    auto read = readStore(path);
    ASSERT_TRUE(read.outcome) << read.outcome.error();
    std::vector<std::string> ids, names;
    for (const auto& contact : read.contacts) {
      ids.push_back(contact.identifier);
      names.push_back(contact.fullName);
    }
    // Within work, "Ren" comes before "contacts" because a capital R sorts before a small c.
    EXPECT_EQ(names, (std::vector<std::string>{"Home One", "Home Two", "Ren\xC3\xA9", "Work One",
                                               "Work Two", "Solo", "Has the UID solo"}));
    EXPECT_EQ(
        ids, (std::vector<std::string>{
                 "contacts#1", "contacts#2", "Ren\xEF\xBF\xBD", (work / "contacts").string() + "#1",
                 (work / "contacts").string() + "#2", (work / "solo").string(), "solo"}));
    if (run == 0) first = ids;
    EXPECT_EQ(ids, first);
  }
}

// Three file names that read alike once their bytes that are not UTF-8 are
// replaced: the second falls back to its whole path, the third to a number.
TEST(ContactStore, NamesThatReadAlikeStayApart) {
  testing_support::TempDir dir;
  // The bytes E7, E8 and E9 fix the order of the files, and each becomes U+FFFD, so all three
  // names read the same.
  for (const char* name : {"Ren\xE7.vcf", "Ren\xE8.vcf", "Ren\xE9.vcf"}) {
    dir.write(std::string("book/") + name, card("2.1", "FN:Ren\xC3\xA9\r\n"));
  }
  auto read = readStore(dir.path() / "book");
  ASSERT_TRUE(read.outcome) << read.outcome.error();
  std::vector<std::string> ids;
  for (const auto& contact : read.contacts) ids.push_back(contact.identifier);
  // The path loses ".vcf" and has its invalid byte replaced too, so the second and third files
  // still collide here; only then does "~2" tell them apart.
  const std::string whole = (dir.path() / "book").string() + "/Ren\xEF\xBF\xBD";
  EXPECT_EQ(ids, (std::vector<std::string>{"Ren\xEF\xBF\xBD", whole, whole + "~2"}));
}

// The order follows the user's locale, not the script of the name: 山田;太郎 is family name first
// under Japanese and given name first under English. Under Japanese, Smith;Ann;Marie;Dr.;Jr. keeps
// the prefix in front and the suffix at the end, and only the parts between them change order.
TEST(ContactStore, NamesFromNFollowTheUsersOrder) {
  struct Case {
    const char* lang;
    const char* n;
    const char* expected;
  } cases[] = {
      {"ja_JP.UTF-8", "N:山田;太郎;;;", "山田 太郎"},
      {"en_US.UTF-8", "N:山田;太郎;;;", "太郎 山田"},
      {"ja_JP.UTF-8", "N:Smith;Ann;Marie;Dr.;Jr.", "Dr. Smith Ann Marie Jr."},
      {"hu_HU.UTF-8", "N:Kovács;János;;;", "Kovács János"},
      {"de_DE.UTF-8", "N:Müller;Jürgen;;;", "Jürgen Müller"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.n);
    testing_support::TempDir dir;
    dir.write("book/a.vcf", card("3.0", std::string(c.n) + "\r\n"));
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG by convention, so values from the
    // tester's own session would hide the row's locale. The setting must cover both the read and
    // the formatting below.
    testing_support::ScopedEnvironment env({{"LANG", c.lang},
                                            {"LANGUAGE", std::nullopt},
                                            {"LC_ALL", std::nullopt},
                                            {"LC_MESSAGES", std::nullopt}});
    auto read = readStore(dir.path() / "book");
    ASSERT_EQ(read.contacts.size(), 1u);
    EXPECT_EQ(fullNameFromContact(read.contacts[0]), c.expected);
  }
}

TEST(ContactStore, UnfoldsLinesAndNamesCardsWithoutUidAfterTheirFile) {
  testing_support::TempDir dir;
  // Unfolding removes the line end and one space; the second space stays as the one between "Long"
  // and "Name".
  dir.write("book/single.vcf", card("3.0", "FN:Very Long\r\n  Name\r\nN:Long;Very;;;\r\n"));
  dir.write("book/many.vcf", card("3.0", "FN:One\r\n") + card("3.0", "UID:has-uid\r\nFN:Two\r\n") +
                                 card("3.0", "FN:Three\r\n"));
  auto read = readStore(dir.path() / "book");
  ASSERT_TRUE(read.outcome);
  ASSERT_EQ(read.contacts.size(), 4u);
  // Files in name order: many.vcf before single.vcf.
  EXPECT_EQ(read.contacts[0].identifier, "many#1");
  EXPECT_EQ(read.contacts[1].identifier, "has-uid");
  // The number is the card's position in the file, counting cards that have a UID, so the third
  // card is #3 and not #2.
  EXPECT_EQ(read.contacts[2].identifier, "many#3");
  EXPECT_EQ(read.contacts[3].identifier, "single");
  EXPECT_EQ(read.contacts[3].fullName, "Very Long Name");
}

TEST(ContactStore, UnifiesOneUidAcrossCollectionsInPathOrder) {
  testing_support::TempDir dir;
  dir.write("work/a.vcf", card("3.0", "UID:same\r\nFN:From Work\r\n"));
  dir.write("home/z.vcf", card("3.0", "UID:same\r\nFN:From Home\r\n"));
  dir.write("home/y.vcf", card("3.0", "UID:other\r\nFN:Other\r\n"));
  // work comes first in the path although home sorts before it, so this tells path order from name
  // order. In home, z.vcf is dropped as a repeat and y.vcf remains.
  auto read = readStore((dir.path() / "work").string() + ":" + (dir.path() / "home").string());
  ASSERT_EQ(read.contacts.size(), 2u);
  EXPECT_EQ(read.contacts[0].fullName, "From Work");
  EXPECT_EQ(read.contacts[1].identifier, "other");
}

TEST(ContactStore, KeepsPathOrderWhenManyFilesAreReadAtOnce) {
  testing_support::TempDir dir;
  char name[32];
  for (int i = 0; i < 700; ++i) {
    // Zero padding makes name order equal to numeric order; unpadded, "10" would sort before "2".
    std::snprintf(name, sizeof name, "first/%04d.vcf", i);
    dir.write(name, card("3.0", "UID:a" + std::to_string(i) + "\r\nFN:A\r\n"));
    std::snprintf(name, sizeof name, "second/%04d.vcf", i);
    // Every other card of the second collection repeats one of the first.
    dir.write(name, card("3.0", "UID:" + std::string(i % 2 ? "a" : "b") + std::to_string(i) +
                                    "\r\nFN:B\r\n"));
  }
  // Takes the place of the card b500, an even number and so no repeat of the first collection. A
  // file without cards in the middle must not shift or drop its neighbours.
  dir.write("second/0500.vcf", "not a card");
  auto read = readStore((dir.path() / "first").string() + ":" + (dir.path() / "second").string());
  ASSERT_TRUE(read.outcome);
  std::vector<std::string> expected;
  for (int i = 0; i < 700; ++i) expected.push_back("a" + std::to_string(i));
  // Odd numbers repeat a UID of the first collection and are dropped. That leaves 700 + 350 - 1 =
  // 1049 identifiers.
  for (int i = 0; i < 700; i += 2) {
    if (i != 500) expected.push_back("b" + std::to_string(i));
  }
  std::vector<std::string> ids;
  for (const auto& c : read.contacts) ids.push_back(c.identifier);
  EXPECT_EQ(ids, expected);
}

TEST(ContactStore, PassesOverFilesThatHoldNoVCard) {
  testing_support::TempDir dir;
  dir.write("book/a.vcf", "this is not a vCard\n");
  dir.write("book/b.vcf", "");
  dir.write("book/c.vcf", card("3.0", "UID:c\r\nFN:C\r\n"));
  // Holds a valid card, so only its extension can keep it out of the result.
  dir.write("book/notes.txt", card("3.0", "UID:txt\r\nFN:Not a card file\r\n"));
  auto read = readStore(dir.path() / "book");
  ASSERT_TRUE(read.outcome);
  ASSERT_EQ(read.contacts.size(), 1u);
  EXPECT_EQ(read.contacts[0].identifier, "c");
}

// A "=" at the end of a quoted-printable line joins the next line to the value. When that next
// line is END:VCARD, it must still close the card: the name comes out as "a", with no part of END
// in it.
TEST(ContactStore, EndsQuotedPrintableValuesThatRunIntoTheEndOfTheCard) {
  // Each of these once made the vCard library loop for ever.
  struct Case {
    const char* what;
    std::string file;
    // Empty means the name is not compared: the read only has to finish and give at least one
    // card.
    std::string familyName;
  } cases[] = {
      {"soft break before END", card("2.1", "N;ENCODING=QUOTED-PRINTABLE:a=\r\n"), "a"},
      {"LF line ends", "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE:a=\nEND:VCARD\n",
       "a"},
      {"empty line between", card("2.1", "N;ENCODING=QUOTED-PRINTABLE:a=\r\n\r\n"), "a"},
      {"bare parameter, version 3.0", card("3.0", "N;QUOTED-PRINTABLE:a=\r\n"), "a"},
      {"END in lower case",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:a=\r\nend:vcard\r\n", "a"},
      {"lone CR inside the value",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;ENCODING=QUOTED-PRINTABLE:a\r~X;ENCODING=\r\nEND:VCARD\r\n",
       ""},
      {"continuation ending in =", card("2.1", "N;ENCODING=QUOTED-PRINTABLE:a=\r\nX;ENCODING=\r\n"),
       ""},
      {"soft break before END, then a second card",
       card("2.1", "N;ENCODING=QUOTED-PRINTABLE:a=\r\n") + card("2.1", "N:b\r\n"), "a"},
      {"soft breaks chained through empty lines",
       card("2.1", "N;ENCODING=QUOTED-PRINTABLE:a===\r\n\r\n\r\n"), "a"},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    dir.write("book/a.vcf", c.file);
    auto read = readStore(dir.path() / "book");
    ASSERT_TRUE(read.outcome) << c.what;
    // At least one, since the row with a second card may give more.
    ASSERT_GE(read.contacts.size(), 1u) << c.what;
    if (!c.familyName.empty()) {
      EXPECT_EQ(read.contacts[0].familyName, c.familyName) << c.what;
    }
  }
  // A soft-break chain that reaches the end of the file ends the parse, however
  // the file ends: the 154 bytes that fuzzing found, and shapes like them.
  const std::string endings[] = {
      std::string("BEGIN:VCARD\r\n\xF6VERSION:2.0\r\nARD\r\nVERWIOPE=work:.osYPE=wo.1\r\n"
                  "N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF44 1-8:M=C]UTF44 3-8:M=C3=BCller;J=\r\n"
                  "TEL:tel:C+44 23=\r45"),
      "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:a=\r\nb=",
      "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:a=\r\nb=\r\n",
      "BEGIN:VCARD\nN;QUOTED-PRINTABLE:a=\n=\n=\n",
      "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:a",
      "N;ENCODING=QUOTED-PRINTABLE:a=",
  };
  for (const auto& file : endings) {
    testing_support::TempDir dir;
    dir.write("book/a.vcf", file);
    auto read = readStore(dir.path() / "book");
    ASSERT_TRUE(read.outcome) << file;
    // No file here has an END:VCARD, so no card is ever complete: nothing is passed on, and that
    // is no failure either.
    EXPECT_TRUE(read.contacts.empty()) << file;
  }
  // A soft break that is followed by more of the value keeps its meaning.
  testing_support::TempDir dir;
  // The counterpart to the cases above: "Sm=" and "ith" must still join to "Smith", so a soft
  // break may be dropped only where no more of the value follows.
  dir.write("book/a.vcf", card("2.1", "N;ENCODING=QUOTED-PRINTABLE:Sm=\r\nith\r\n"));
  auto read = readStore(dir.path() / "book");
  ASSERT_EQ(read.contacts.size(), 1u);
  EXPECT_EQ(read.contacts[0].familyName, "Smith");
}

TEST(ContactStore, ReadsAFileNamedDirectly) {
  testing_support::TempDir dir;
  auto file = dir.write("cards.vcf", card("3.0", "UID:f\r\nFN:F\r\n"));
  auto read = readStore(file);
  ASSERT_EQ(read.contacts.size(), 1u);
}

TEST(ContactStore, ACollectionThatCannotBeReadIsAFailure) {
  testing_support::TempDir dir;
  // Named in the variable, so its absence is an error, unlike that of the default collection.
  auto missing = (dir.path() / "missing").string();
  auto read = readStore(missing);
  ASSERT_FALSE(read.outcome);
  EXPECT_EQ(read.outcome.error(), "cannot read " + missing + ": No such file or directory");

  // A file that opens but fails to read, for any user: memory that is not mapped.
  read = readStore("/proc/self/mem");
  ASSERT_FALSE(read.outcome);
  EXPECT_EQ(read.outcome.error(), "cannot read /proc/self/mem: Input/output error");

  // Placed after the checks that hold for every user, because GTEST_SKIP leaves the test at once.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  auto locked = dir.write("book/locked.vcf", card("3.0", "UID:l\r\nFN:L\r\n"));
  // Mode 0 takes the read permission from the owner too. The directory can still be listed, so the
  // failure comes from opening the file, and the message must name the file, not the collection.
  chmod(locked.c_str(), 0);
  read = readStore(dir.path() / "book");
  ASSERT_FALSE(read.outcome);
  EXPECT_EQ(read.outcome.error(), "cannot read " + locked.string() + ": Permission denied");
}

TEST(ContactStore, ACollectionThatCannotBeListedFailsForEveryUser) {
  // A path through a file fails with ENOTDIR, for the superuser too. The
  // contacts of the collections before it have been passed on by then.
  testing_support::TempDir dir;
  auto plain = dir.write("first/a.vcf", card("3.0", "UID:a\r\nFN:A\r\n"));
  // Uses a regular file as if it were a directory, which the kernel refuses whatever the user's
  // rights.
  auto throughFile = (plain / "book").string();
  auto read = readStore((dir.path() / "first").string() + ":" + throughFile + ":" +
                        (dir.path() / "first").string());
  ASSERT_FALSE(read.outcome);
  EXPECT_EQ(read.outcome.error(), "cannot read " + throughFile + ": Not a directory");
  // The contact of the entry before the broken one stays with the caller, next to the error.
  ASSERT_EQ(read.contacts.size(), 1u);
  EXPECT_EQ(read.contacts[0].identifier, "a");
}

TEST(ContactStore, AMissingDefaultCollectionIsAnEmptyStore) {
  testing_support::TempDir dir;
  std::vector<Contact> contacts;
  // The lambda ends the environment's scope before the checks; the contacts outlive it because
  // they are declared outside.
  auto outcome = [&] {
    // HOME is an empty directory, so ~/.contacts does not exist there, and the tester's own
    // contacts stay out of the test. The path variable has to be unset for the default to apply,
    // which is why readStore cannot be used.
    testing_support::ScopedEnvironment env(
        {{"HOME", dir.path().string()}, {"VESSIK_CONTACTS_PATH", std::nullopt}});
    return ContactStore().enumerateContacts({}, [&](const Contact& c) { contacts.push_back(c); });
  }();
  EXPECT_TRUE(outcome);
  EXPECT_TRUE(contacts.empty());
}

}  // namespace
}  // namespace platform::contacts
