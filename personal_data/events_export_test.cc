/*
 * Checks how an event becomes a JSON record: the id built from identifier and start, the members
 * left out when they hold nothing, and the cut of long notes. The records are built in memory,
 * without a calendar store.
 */
#include "personal_data/events_export.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace personal_data {
namespace {

// -86399.1 tells truncation from flooring: toward zero it gives -86399, while flooring would give
// -86400, the same id as the case before it.
TEST(EventId, DropsTheFractionTowardZero) {
  struct {
    double seconds;
    const char* expected;
  } cases[] = {
      {1700000000.9, "uid@1700000000"},
      {-86400, "uid@-86400"},
      {-86399.1, "uid@-86399"},
      {0.5, "uid@0"},
  };
  for (const auto& c : cases) EXPECT_EQ(eventId("uid", {c.seconds}), c.expected);
}

TEST(EventRecord, MembersPresentOnlyWhenTheyHaveValues) {
  using platform::calendar::Date;
  // With no eventIdentifier the id falls back to calendarItemIdentifier, and the start of 0.9 s is
  // written as 0.
  platform::calendar::Event bare{.calendarItemIdentifier = "item", .startDate = Date{0.9}};
  EXPECT_EQ(
      platform::json::write(*eventRecord(bare), platform::json::KeyOrder::sorted).value(),
      R"({"all_day":false,"calendar":"","id":"item@0","start":"1970-01-01T00:00:00Z","title":""})");

  std::string emoji =
      "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";  // woman technologist, 3 code points
  std::string notes;
  // 1250 emoji of 11 bytes and 1250 letters: 15000 bytes, 5000 code points, but 2500 characters.
  // Only a cut by characters keeps exactly 2000.
  for (int i = 0; i < 2500; ++i) notes += i % 2 ? "a" : emoji;
  platform::calendar::Event full{.eventIdentifier = "uid",
                                 .calendarItemIdentifier = "item",
                                 .title = "T",
                                 .startDate = Date{-86400},
                                 .endDate = Date{0},
                                 .isAllDay = true,
                                 .calendar = platform::calendar::Calendar{"Home"},
                                 .location = " ",
                                 .notes = notes};
  // eventRecord() takes its event by value and moves the texts out of that copy, so `full` stays
  // whole for the calls below.
  auto record = *eventRecord(full);
  EXPECT_EQ(record["id"], "uid@-86400");
  EXPECT_EQ(record["end"], "1970-01-01T00:00:00Z");
  EXPECT_EQ(record["location"], " ");
  EXPECT_EQ(record["calendar"], "Home");
  EXPECT_EQ(platform::text::characterCount(record["notes"].get<std::string>()), 2000u);
  EXPECT_EQ(record["notes"], platform::text::prefixCharacters(notes, 2000));

  // Present but empty counts as absent here, whereas the single space above was kept.
  full.location = "";
  full.notes = "";
  record = *eventRecord(full);
  EXPECT_FALSE(record.contains("location"));
  EXPECT_FALSE(record.contains("notes"));

  full.startDate.reset();
  EXPECT_FALSE(eventRecord(full));
}

}  // namespace
}  // namespace personal_data
