/*
 * Runs platform statuses through the mapping and the word together, so each table row pins the
 * text that reaches the status document. The statuses are made by hand, and no real permission is
 * read.
 */
#include "personal_data/permissions.h"

#include <gtest/gtest.h>

namespace personal_data {
namespace {

using platform::consent::CalendarStatus;
using platform::consent::ContactsStatus;

// The two cast rows hold the rule that unknown contacts statuses count as authorized: 4 and -1
// match no case and fall to the final return.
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
    EXPECT_EQ(permissionWord(contactsPermission(c.status)), c.word) << static_cast<int>(c.status);
  }
}

// Unknown values go the other way here: 5 and -1 give "denied", and only fullAccess gives
// "authorized".
TEST(PermissionWords, CalendarWithFullAndWriteOnlyAccess) {
  struct {
    CalendarStatus status;
    const char* word;
  } cases[] = {
      {CalendarStatus::notDetermined, "not_determined"},
      {CalendarStatus::restricted, "restricted"},
      {CalendarStatus::denied, "denied"},
      {CalendarStatus::fullAccess, "authorized"},
      {CalendarStatus::writeOnly, "write_only"},
      {static_cast<CalendarStatus>(5), "denied"},   // above the known values
      {static_cast<CalendarStatus>(-1), "denied"},  // below them
  };
  for (const auto& c : cases) {
    EXPECT_EQ(permissionWord(calendarPermission(c.status)), c.word) << static_cast<int>(c.status);
  }
}

}  // namespace
}  // namespace personal_data
