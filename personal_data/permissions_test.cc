#include "personal_data/permissions.h"

#include <gtest/gtest.h>

namespace personal_data {
namespace {

using platform::consent::CalendarStatus;
using platform::consent::ContactsStatus;

TEST(PermissionWords, Contacts) {
  struct {
    ContactsStatus status;
    const char* word;
  } cases[] = {
      {ContactsStatus::notDetermined, "not_determined"},
      {ContactsStatus::restricted, "restricted"},
      {ContactsStatus::denied, "denied"},
      {ContactsStatus::authorized, "authorized"},
      {static_cast<ContactsStatus>(4), "authorized"},   // above the known values
      {static_cast<ContactsStatus>(-1), "authorized"},  // below them
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contactsStatusWord(c.status), c.word) << static_cast<int>(c.status);
  }
}

TEST(PermissionWords, CalendarOnBothSidesOfTheFullAccessSystem) {
  struct {
    CalendarStatus status;
    const char* fullAccess;  // systems with full and write-only access
    const char* earlier;
  } cases[] = {
      {CalendarStatus::notDetermined, "not_determined", "not_determined"},
      {CalendarStatus::restricted, "restricted", "restricted"},
      {CalendarStatus::denied, "denied", "denied"},
      {CalendarStatus::fullAccess, "authorized", "authorized"},
      {CalendarStatus::writeOnly, "write_only", "not_determined"},
      {static_cast<CalendarStatus>(5), "denied", "not_determined"},
      {static_cast<CalendarStatus>(-1), "denied", "not_determined"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calendarStatusWord(c.status, true), c.fullAccess) << static_cast<int>(c.status);
    EXPECT_EQ(calendarStatusWord(c.status, false), c.earlier) << static_cast<int>(c.status);
  }
  EXPECT_TRUE(calendarFullAccessSystem);
}

}  // namespace
}  // namespace personal_data
