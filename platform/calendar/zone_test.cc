/*
 * Pins down how a Zone turns local wall times into UTC, with seconds since the epoch as the common
 * unit. A hand-built table of two Berlin changes serves as the reference: the first test checks it
 * against written-out UTC values, and the second compares the named Europe/Berlin zone with it.
 * The last test parses a VTIMEZONE definition twice and expects DefinedZones to hand back one
 * shared Zone that follows the same rule at gaps and folds.
 */
#include "platform/calendar/zone.h"

#include <gtest/gtest.h>

#include <memory>

namespace platform::calendar {
namespace {

constexpr int hour = 3600;

// Berlin's changes of 2024: +1 to +2 at 01:00 UTC on 31 March, back at 01:00
// UTC on 27 October.
Zone berlin2024() {
  // Each entry holds the UTC second of a change, the offset before it and the offset after it. The
  // October change stands first, so the list is not in ascending order.
  return Zone({{civilSeconds(2024, 10, 27, 1, 0, 0), 2 * hour, hour},
               {civilSeconds(2024, 3, 31, 1, 0, 0), hour, 2 * hour}});
}

// In the gap, 02:30 on 31 March does not exist; read with the earlier +1 it becomes 01:30 UTC. In
// the fold, 02:30 on 27 October happens twice; the earlier +2 picks the first, 00:30 UTC.
TEST(Zone, WallTimesInGapsAndFoldsTakeTheOffsetBeforeTheChange) {
  struct Case {
    const char* name;
    std::int64_t wall;
    std::int64_t utc;
  } cases[] = {
      {"before any change", civilSeconds(2024, 1, 1, 12, 0, 0), civilSeconds(2024, 1, 1, 11, 0, 0)},
      {"last second before the gap", civilSeconds(2024, 3, 31, 1, 59, 59),
       civilSeconds(2024, 3, 31, 0, 59, 59)},
      {"in the gap", civilSeconds(2024, 3, 31, 2, 30, 0), civilSeconds(2024, 3, 31, 1, 30, 0)},
      {"after the gap", civilSeconds(2024, 3, 31, 3, 0, 0), civilSeconds(2024, 3, 31, 1, 0, 0)},
      {"first reading of the fold", civilSeconds(2024, 10, 27, 2, 30, 0),
       civilSeconds(2024, 10, 27, 0, 30, 0)},
      {"after the fold", civilSeconds(2024, 10, 27, 3, 0, 0), civilSeconds(2024, 10, 27, 2, 0, 0)},
  };
  const Zone zone = berlin2024();
  for (const auto& c : cases) EXPECT_EQ(zone.utcFromWall(c.wall), c.utc) << c.name;
  // A change takes effect at its own second: 00:59:59 UTC still has +1, 01:00:00 UTC already has
  // +2.
  EXPECT_EQ(zone.offsetAt(civilSeconds(2024, 3, 31, 0, 59, 59)), hour);
  EXPECT_EQ(zone.offsetAt(civilSeconds(2024, 3, 31, 1, 0, 0)), 2 * hour);
  EXPECT_EQ(zone.offsetAt(civilSeconds(2024, 10, 27, 1, 0, 0)), hour);
}

TEST(Zone, NamedZonesAlsoWithAPathBeforeTheName) {
  const std::int64_t noon = civilSeconds(2024, 6, 1, 12, 0, 0);
  for (const char* name : {"Asia/Tokyo", "/mozilla.org/20050126_1/Asia/Tokyo",
                           "/freeassociation.sourceforge.net/Tzfile/Asia/Tokyo"}) {
    const Zone* zone = namedZone(name);
    ASSERT_TRUE(zone) << name;
    // Noon in Tokyo is 03:00 UTC, nine hours earlier, whichever prefix the name carries.
    EXPECT_EQ(zone->utcFromWall(noon), noon - 9 * hour) << name;
  }
  // An unknown last part, a trailing slash and an empty name must each give null rather than a
  // fallback zone.
  for (const char* name : {"Atlantis", "/example.org/Atlantis", "Tokyo/", "", "/"}) {
    EXPECT_FALSE(namedZone(name)) << name;
  }
  // ICU's zones follow the same rule in gaps and folds.
  const Zone* berlin = namedZone("Europe/Berlin");
  ASSERT_TRUE(berlin);
  const Zone listed = berlin2024();
  for (auto wall : {civilSeconds(2024, 3, 31, 2, 30, 0), civilSeconds(2024, 10, 27, 2, 30, 0)}) {
    EXPECT_EQ(berlin->utcFromWall(wall), listed.utcFromWall(wall));
  }
}

TEST(Zone, DefinitionsAreBuiltOncePerText) {
  const char* text =
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
      "TZOFFSETTO:+0200\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
      "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
      "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
      "END:VTIMEZONE\r\n";
  struct Free {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
  };
  // Two parses give two components at different addresses with equal text, so the pointer
  // comparison below can hold only if the lookup goes by content.
  std::unique_ptr<icalcomponent, Free> a(icalparser_parse_string(text));
  std::unique_ptr<icalcomponent, Free> b(icalparser_parse_string(text));
  DefinedZones zones;
  const Zone* first = zones.zoneFor(a.get(), 2030);
  ASSERT_TRUE(first);
  EXPECT_EQ(zones.zoneFor(b.get(), 2030), first);
  // Before its first change a zone keeps the offset from which that change goes.
  const std::pair<std::int64_t, std::int64_t> wallAndUtc[] = {
      {civilSeconds(1955, 6, 1, 12, 0, 0), civilSeconds(1955, 6, 1, 11, 0, 0)},
      {civilSeconds(2024, 3, 31, 2, 30, 0), civilSeconds(2024, 3, 31, 1, 30, 0)},
      {civilSeconds(2024, 7, 1, 12, 0, 0), civilSeconds(2024, 7, 1, 10, 0, 0)},
      {civilSeconds(2024, 10, 27, 2, 30, 0), civilSeconds(2024, 10, 27, 0, 30, 0)},
      {civilSeconds(2030, 12, 1, 12, 0, 0), civilSeconds(2030, 12, 1, 11, 0, 0)},
  };
  // The rules start in 1970, so 1955 uses the first TZOFFSETFROM, +1. July 2024 has +2, turning
  // 12:00 into 10:00, and December 2030 is back at +1.
  for (auto [wall, utc] : wallAndUtc) EXPECT_EQ(first->utcFromWall(wall), utc) << wall;
}

}  // namespace
}  // namespace platform::calendar
