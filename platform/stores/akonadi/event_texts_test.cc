/*
 * Checks how oneTextPerUid joins calendar items into fewer iCalendar texts. Small builders turn
 * short "|"-separated strings into items, and the first test runs a table of them through the
 * function, then looks for the expected pieces of each text in order and counts zones and calendar
 * frames. The second test checks how many UIDs one text takes before the next begins. Nothing is
 * compared as a whole text, so a case pins only order, grouping and counts.
 */
#include "platform/stores/akonadi/event_texts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::stores::akonadi::oneTextPerUid;

// "|" ends a line.
std::string lines(const std::string& text, const std::string& end = "\r\n") {
  // An empty text gives nothing, and a "|" at the very end adds no empty line: "a|b" and "a|b|"
  // both become two ended lines.
  std::string out;
  for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
    next = text.find('|', at);
    if (next == std::string::npos) next = text.size();
    out += text.substr(at, next - at) + end;
  }
  return out;
}

// An item as KDE's serializer writes it: the calendar, one event, the zones
// it names.
std::string item(const std::string& event, const std::string& zone = "",
                 const std::string& end = "\r\n") {
  // The zone follows the event here and an empty line precedes the closing line, so a case that
  // expects the zone first also shows that joining moves it ahead of the events.
  return lines("BEGIN:VCALENDAR|PRODID:-//K Desktop Environment//NONSGML libkcal 4.3//EN|"
               "VERSION:2.0",
               end) +
         lines(event, end) + (zone.empty() ? "" : lines(zone, end)) + end +
         lines("END:VCALENDAR", end);
}

std::string event(const std::string& uid, const std::string& summary,
                  const std::string& more = "") {
  // The "|" after `more` is added only when there is something before it; otherwise an empty line
  // would split the event.
  return "BEGIN:VEVENT|UID:" + uid + "|" + more + (more.empty() ? "" : "|") + "SUMMARY:" +
         summary + "|END:VEVENT";
}

// The two definitions differ only in their offsets, so finding TZOFFSETFROM:+0200 or +0100 tells
// which one a text carries.
const std::string berlin =
    "BEGIN:VTIMEZONE|TZID:Europe/Berlin|BEGIN:STANDARD|DTSTART:19701025T030000|"
    "TZOFFSETFROM:+0200|TZOFFSETTO:+0100|END:STANDARD|END:VTIMEZONE";
// The same name, defined otherwise.
const std::string berlinOtherwise =
    "BEGIN:VTIMEZONE|TZID:Europe/Berlin|BEGIN:STANDARD|DTSTART:19701025T030000|"
    "TZOFFSETFROM:+0100|TZOFFSETTO:+0000|END:STANDARD|END:VTIMEZONE";

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Items merge across the list by UID: "b" comes out before both "s" items although it stood
// between them. In the last case seven items give seven texts, the joined one first and the rest
// in the order they came.
TEST(OneTextPerUid, JoinsEveryUidsItemsWithEachZoneOnce) {
  struct {
    const char* what;
    std::vector<std::string> items;
    // For each text, what it holds in this order, and how many zones.
    std::vector<std::pair<std::vector<std::string>, int>> texts;
  } cases[] = {
      {"a series and its override, line feeds alone, and another event in the zone",
       {item(event("s", "series", "RRULE:FREQ=DAILY"), berlin, "\n"),
        item(event("b", "other", "DTSTART;TZID=Europe/Berlin:20270101T100000"), berlin, "\n"),
        item(event("s", "moved", "RECURRENCE-ID:20270102T090000Z"), berlin, "\n")},
       {{{"TZID:Europe/Berlin", "SUMMARY:other", "SUMMARY:series", "SUMMARY:moved"}, 1}}},
      {"a UID folded over lines is one UID",
       {item("BEGIN:VEVENT|UID:040000008200E00074C5B7101A82E008|  0000000010|SUMMARY:one|"
             "END:VEVENT"),
        item(event("040000008200E00074C5B7101A82E008 0000000010", "two",
                   "RECURRENCE-ID:20270102T090000Z"))},
       {{{"SUMMARY:one", "SUMMARY:two"}, 0}}},
      {"an alarm's UID is not the event's; lower-case names count",
       {item("BEGIN:VEVENT|BEGIN:VALARM|UID:alarm|ACTION:DISPLAY|END:VALARM|uid;X-A=1:ev|"
             "SUMMARY:one|END:VEVENT"),
        item(event("alarm", "other")),
        item("begin:vevent|UID:ev|RECURRENCE-ID:20270102T090000Z|SUMMARY:two|end:vevent")},
       {{{"SUMMARY:other", "SUMMARY:one", "SUMMARY:two"}, 0}}},
      {"a zone defined otherwise starts another text, in UID order",
       {item(event("a", "first"), berlin), item(event("b", "second"), berlinOtherwise),
        item(event("c", "third"), berlin), item(event("d", "fourth"))},
       {{{"TZOFFSETFROM:+0200", "SUMMARY:first"}, 1},
        {{"TZOFFSETFROM:+0100", "SUMMARY:second"}, 1},
        {{"TZOFFSETFROM:+0200", "SUMMARY:third", "SUMMARY:fourth"}, 1}}},
      {"no UID, no frame, a nameless zone, and a UID's own clash, as they came",
       {item("BEGIN:VEVENT|SUMMARY:no uid|END:VEVENT"), item(event("x", "one"), berlin),
        lines(event("y", "unframed")), "",
        item(event("z", "nameless"), "BEGIN:VTIMEZONE|BEGIN:STANDARD|END:STANDARD|END:VTIMEZONE"),
        item(event("x", "clash", "RECURRENCE-ID:20270102T090000Z"), berlinOtherwise),
        item(event("w", "after the end")) + "X-TRAILING:1\r\n"},
       {{{"SUMMARY:one"}, 1},
        {{"SUMMARY:no uid"}, 0},
        {{"SUMMARY:unframed"}, 0},
        {{}, 0},
        {{"SUMMARY:nameless"}, 1},
        {{"SUMMARY:clash"}, 1},
        {{"SUMMARY:after the end"}, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto texts = oneTextPerUid(c.items);
    // Fatal on a mismatch, because the loop below indexes the expected texts by the same `i`.
    ASSERT_EQ(texts.size(), c.texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto& [held, zones] = c.texts[i];
      std::size_t at = 0;
      for (const auto& piece : held) {
        auto found = texts[i].find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " in text " << i << ":\n" << texts[i];
        // The next search starts behind this match, which is what makes the order of the pieces
        // count.
        at = found + piece.size();
      }
      EXPECT_EQ(count(texts[i], "BEGIN:VTIMEZONE"), zones) << texts[i];
      // The empty item and the bare event have no calendar frame to count; their zones are already
      // checked above.
      if (held.empty() || !texts[i].starts_with("BEGIN:VCALENDAR")) continue;
      EXPECT_EQ(count(texts[i], "BEGIN:VCALENDAR"), 1) << texts[i];
      EXPECT_EQ(count(texts[i], "END:VCALENDAR"), 1) << texts[i];
    }
  }
}

TEST(OneTextPerUid, HoldsTwoHundredUidsAText) {
  std::vector<std::string> items;
  // Starting at 1000 keeps every number four digits long, so UIDs sort as text in the order they
  // are made; 401 is two full texts and one UID over, u1400.
  for (int i = 0; i < 401; ++i) items.push_back(item(event("u" + std::to_string(1000 + i), "e"), berlin));
  const auto texts = oneTextPerUid(items);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(count(texts[0], "BEGIN:VEVENT"), 200);
  EXPECT_EQ(count(texts[1], "BEGIN:VEVENT"), 200);
  EXPECT_EQ(count(texts[2], "BEGIN:VEVENT"), 1);
  // Each text has to carry the shared zone itself, since it is read without the others.
  for (const auto& text : texts) EXPECT_EQ(count(text, "BEGIN:VTIMEZONE"), 1);
  EXPECT_THAT(texts[2], testing::HasSubstr("UID:u1400"));
}

}  // namespace
