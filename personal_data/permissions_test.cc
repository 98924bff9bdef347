#include "personal_data/permissions.h"

#include <gtest/gtest.h>

namespace personal_data {
namespace {

TEST(PermissionWords, Contacts) {
  struct {
    int status;
    const char* word;
  } cases[] = {
      {0, "not_determined"}, {1, "restricted"}, {2, "denied"},
      {3, "authorized"},     {4, "authorized"},  // above the known values
      {-1, "authorized"},                        // below them
  };
  for (const auto& c : cases) EXPECT_EQ(contactsStatusWord(c.status), c.word) << c.status;
}

TEST(PermissionWords, CalendarOnBothSidesOfTheFullAccessSystem) {
  struct {
    int status;
    const char* fullAccess;  // systems with full and write-only access
    const char* earlier;
  } cases[] = {
      {0, "not_determined", "not_determined"},
      {1, "restricted", "restricted"},
      {2, "denied", "denied"},
      {3, "authorized", "authorized"},
      {4, "write_only", "not_determined"},
      {5, "denied", "not_determined"},
      {-1, "denied", "not_determined"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calendarStatusWord(c.status, true), c.fullAccess) << c.status;
    EXPECT_EQ(calendarStatusWord(c.status, false), c.earlier) << c.status;
  }
  EXPECT_TRUE(calendarFullAccessSystem);
}

}  // namespace
}  // namespace personal_data
