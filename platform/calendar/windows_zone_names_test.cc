/*
 * Checks the table of Windows display names against the ICU in use, then follows names as they
 * occur in calendar files through both lookups to an IANA zone. A failure after an ICU update can
 * mean that its mapping has changed, not the table.
 */
#include "platform/calendar/windows_zone_names.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::calendar {
namespace {

// A misspelt id would silently read its times as floating.
TEST(WindowsZoneNames, EveryDisplayNameLeadsToAZoneThatIcuKnows) {
  for (const auto& entry : windowsDisplayNames()) {
    EXPECT_TRUE(ianaZoneOfWindowsId(entry.id)) << entry.name << " -> " << entry.id;
    // Looking each name up again also catches a name listed twice with different ids, since the
    // search stops at the first.
    EXPECT_EQ(windowsZoneIdOfDisplayName(entry.name), entry.id) << entry.name;
  }
}

TEST(WindowsZoneNames, DisplayNamesAsOutlookWritesThem) {
  struct Case {
    const char* written;
    std::optional<std::string> zone;
  } cases[] = {
      {"(UTC-05:00) Eastern Time (US & Canada)", "America/New_York"},
      {"(GMT-05:00) Eastern Time (US & Canada)", "America/New_York"},  // before Windows 7
      {"(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna", "Europe/Berlin"},
      {"(UTC) Coordinated Universal Time", "Etc/UTC"},
      {"(UTC+00:00) Dublin, Edinburgh, Lisbon, London", "Europe/London"},
      {"(utc+09:00) osaka, sapporo, tokyo", "Asia/Tokyo"},
      {"Eastern Time (US & Canada)", "America/New_York"},
      {"(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi", "Asia/Calcutta"},
      {"(UTC-05:00) Somewhere Else", std::nullopt},
      {"(UTC-5) Eastern Time (US & Canada)", std::nullopt},  // not Windows' form
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> zone;
    // An unknown name leaves `zone` empty, so one comparison covers both outcomes.
    if (auto id = windowsZoneIdOfDisplayName(c.written)) zone = ianaZoneOfWindowsId(*id);
    EXPECT_EQ(zone, c.zone) << c.written;
  }
  EXPECT_EQ(ianaZoneOfWindowsId("Pacific Standard Time"), "America/Los_Angeles");
  EXPECT_EQ(ianaZoneOfWindowsId("W. Europe Standard Time"), "Europe/Berlin");
  // Has the form of an id, but ICU does not know it.
  EXPECT_EQ(ianaZoneOfWindowsId("Nowhere Standard Time"), std::nullopt);
}

}  // namespace
}  // namespace platform::calendar
