/*
 * Feeds small card files to prepareCardFile() and checks what comes back: the rewritten text, the
 * outline of each finished card and the tag for e-mail properties. Texts are compared whole, so a
 * misplaced edit fails just as a missing one does. KContacts itself is not run; the expected
 * values rest on the walk's model of its parser.
 */
#include "platform/contacts/card_layout.h"

#include <gtest/gtest.h>

namespace platform::contacts {
namespace {

// Repeats closingLines, which card_layout.cc keeps in its unnamed namespace, so the two must
// change together.
constexpr const char* closing = "END-OF-FILE\r\nEND-OF-FILE\r\n";

// In the case where "==" follows "a==", the run starts with two offsets. The last is popped and
// stays in the text as a soft break, then the next line adds two. END deletes the three left,
// giving "a=" and an empty line.
TEST(CardLayout, RewritesWhatTheParserWouldMishandle) {
  struct Case {
    const char* what;
    std::string file;
    std::string text;  // expected, without the closing lines
  } cases[] = {
      {"groups go, except from extensions",
       "BEGIN:VCARD\r\nitem1.TEL:+1 555 0100\r\nitem1.X-ABLabel:Mobile\r\nitem2.ADR:;;1 Way;;;;\r\n"
       "END:VCARD\r\n",
       "BEGIN:VCARD\r\nTEL:+1 555 0100\r\nitem1.X-ABLabel:Mobile\r\nADR:;;1 "
       "Way;;;;\r\nEND:VCARD\r\n"},
      {"e-mails become numbered custom properties",
       "BEGIN:VCARD\r\nEMAIL;TYPE=pref:a@x.org\r\nitem1.EMAIL:b@x.org\r\nEND:VCARD\r\n",
       "BEGIN:VCARD\r\nX-VESSIKEMAIL-000000;TYPE=pref:a@x.org\r\nX-VESSIKEMAIL-000001:b@x.org\r\n"
       "END:VCARD\r\n"},
      {"a stray END is blanked", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nend:vcard\r\n",
       "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n\r\n"},
      {"byte order marks go",
       "\xEF\xBB\xBF"
       "BEGIN:VCARD\nFN:A\nEND:VCARD\n",
       "BEGIN:VCARD\nFN:A\nEND:VCARD\n"},
      {"a lone CR ends a line", "BEGIN:VCARD\rFN:A\rEND:VCARD\r", "BEGIN:VCARD\nFN:A\nEND:VCARD\n"},
      {"a soft break does not swallow END",
       "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:a==\r\nEND:VCARD\r\n",
       "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:a\r\nEND:VCARD\r\n"},
      {"nor BEGIN after continuations",
       "BEGIN:VCARD\r\nNOTE;QUOTED-PRINTABLE:a=\r\nb=\r\nBEGIN:VCARD\r\nEND:VCARD\r\n",
       "BEGIN:VCARD\r\nNOTE;QUOTED-PRINTABLE:a=\r\nb\r\nBEGIN:VCARD\r\nEND:VCARD\r\n"},
      {"a continuation of = signs only adds to the soft breaks",
       "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:a==\r\n==\r\nEND:VCARD\r\n",
       "BEGIN:VCARD\r\nN;ENCODING=QUOTED-PRINTABLE:a=\r\n\r\nEND:VCARD\r\n"},
      {"a soft break's continuation is value, not a property",
       "BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nitem1.TEL:1\r\nEND:VCARD\r\n",
       "BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nitem1.TEL:1\r\nEND:VCARD\r\n"},
      {"the text ends in a line feed", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD",
       "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepareCardFile(c.file).text, c.text + closing) << c.what;
  }
}

TEST(CardLayout, OutlinesTheCardsThatTheParserReturns) {
  auto prepared = prepareCardFile(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.UID:u\r\nEMAIL:a@x.org\r\nEMAIL:a@x.org\r\n"
      "BDAY;X-APPLE-OMIT-YEAR=1604:1604-03-07\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:no uid\r\nBDAY:00000307\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:unfinished\r\n");
  // The third card never reaches an END line, and the closing lines do not supply one, so it gets
  // no outline. The indexing below needs this to hold, hence ASSERT.
  ASSERT_EQ(prepared.cards.size(), 2u);
  EXPECT_TRUE(prepared.cards[0].hasUid);
  // Equal addresses count separately, since each is named by its position.
  EXPECT_EQ(prepared.cards[0].emailCount, 2u);
  EXPECT_EQ(prepared.cards[0].omittedYear, 1604);
  EXPECT_FALSE(prepared.cards[1].hasUid);
  EXPECT_EQ(prepared.cards[1].birthdayValue, "00000307");
  // BEGIN resets the outline, so the first card's 1604 does not carry over.
  EXPECT_EQ(prepared.cards[1].omittedYear, std::nullopt);
}

TEST(CardLayout, TheEmailTagOccursNowhereInTheFile) {
  auto prepared =
      prepareCardFile("BEGIN:VCARD\r\nX-VessikEmail-000000:x\r\nEMAIL:a@x.org\r\nEND:VCARD\r\n");
  // The search ignores case, so "VessikEmail" already collides; one added X is enough, because "-"
  // follows it in the file.
  EXPECT_EQ(prepared.emailTag, "VESSIKEMAILX");
  EXPECT_NE(prepared.text.find("X-VESSIKEMAILX-000000:a@x.org"), std::string::npos);
}

}  // namespace
}  // namespace platform::contacts
