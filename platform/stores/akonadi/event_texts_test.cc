#include "platform/stores/akonadi/event_texts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using platform::stores::akonadi::oneTextPerUid;

// An item as KDE's serializer writes it: the calendar, its zones, one event.
std::string item(const std::string& event, const std::string& zone = "",
                 const std::string& end = "\r\n") {
  auto lines = [&](std::string text) {
    std::string out;
    for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
      next = text.find('|', at);
      if (next == std::string::npos) next = text.size();
      out += text.substr(at, next - at) + end;
    }
    return out;
  };
  return lines("BEGIN:VCALENDAR|PRODID:-//K Desktop Environment//NONSGML libkcal 4.3//EN|VERSION:2.0") +
         (zone.empty() ? "" : lines(zone)) + lines(event) + lines("END:VCALENDAR");
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(OneTextPerUid, JoinsTheItemsOfOneUidInUidOrder) {
  const std::string zone =
      "BEGIN:VTIMEZONE|TZID:Europe/Berlin|BEGIN:STANDARD|DTSTART:19701025T030000|"
      "TZOFFSETFROM:+0200|TZOFFSETTO:+0100|END:STANDARD|END:VTIMEZONE";
  struct {
    const char* what;
    std::vector<std::string> items;
    std::vector<std::vector<std::string>> texts;  // what each text holds, in order
  } cases[] = {
      {"a series and its override, zones and all, line feeds alone",
       {item("BEGIN:VEVENT|UID:s|SUMMARY:series|RRULE:FREQ=DAILY|END:VEVENT", zone, "\n"),
        item("BEGIN:VEVENT|UID:s|RECURRENCE-ID:20270102T090000Z|SUMMARY:moved|END:VEVENT", zone,
             "\n")},
       {{"SUMMARY:series", "SUMMARY:moved"}}},
      {"in UID order, not the items'",
       {item("BEGIN:VEVENT|UID:b|SUMMARY:second|END:VEVENT"),
        item("BEGIN:VEVENT|UID:a|SUMMARY:first|END:VEVENT")},
       {{"SUMMARY:first"}, {"SUMMARY:second"}}},
      {"a UID folded over lines is one UID",
       {item("BEGIN:VEVENT|UID:040000008200E00074C5B7101A82E008|  0000000010|SUMMARY:one|END:VEVENT"),
        item("BEGIN:VEVENT|UID:040000008200E00074C5B7101A82E008 0000000010|"
             "RECURRENCE-ID:20270102T090000Z|SUMMARY:two|END:VEVENT")},
       {{"SUMMARY:one", "SUMMARY:two"}}},
      {"an alarm's UID is not the event's; lower-case names count",
       {item("BEGIN:VEVENT|BEGIN:VALARM|UID:alarm|ACTION:DISPLAY|END:VALARM|uid;X-A=1:ev|"
             "SUMMARY:one|END:VEVENT"),
        item("BEGIN:VEVENT|UID:alarm|SUMMARY:other|END:VEVENT"),
        item("BEGIN:VEVENT|UID:ev|RECURRENCE-ID:20270102T090000Z|SUMMARY:two|END:VEVENT")},
       {{"SUMMARY:other"}, {"SUMMARY:one", "SUMMARY:two"}}},
      {"no UID, and a text not framed as a calendar, as they came",
       {item("BEGIN:VEVENT|SUMMARY:no uid|END:VEVENT"),
        item("BEGIN:VEVENT|UID:x|SUMMARY:one|END:VEVENT"),
        "BEGIN:VEVENT\r\nUID:x\r\nSUMMARY:unframed\r\nEND:VEVENT\r\n", ""},
       {{"SUMMARY:one"}, {"SUMMARY:no uid"}, {"SUMMARY:unframed"}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto texts = oneTextPerUid(c.items);
    ASSERT_EQ(texts.size(), c.texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (const auto& held : c.texts[i]) EXPECT_THAT(texts[i], testing::HasSubstr(held)) << i;
      if (c.texts[i].empty()) continue;
      const int events = static_cast<int>(c.texts[i].size());
      EXPECT_EQ(count(texts[i], "BEGIN:VEVENT"), events) << texts[i];
      if (texts[i].starts_with("BEGIN:VCALENDAR")) {
        EXPECT_EQ(count(texts[i], "BEGIN:VCALENDAR"), 1) << texts[i];
        EXPECT_EQ(count(texts[i], "END:VCALENDAR"), 1) << texts[i];
        EXPECT_TRUE(texts[i].ends_with("END:VCALENDAR\r\n") || texts[i].ends_with("END:VCALENDAR\n"))
            << texts[i];
      }
    }
  }
}

}  // namespace
