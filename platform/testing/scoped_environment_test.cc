/*
 * Tests that scoped changes to the environment are undone exactly, also when scopes nest, and that
 * a change of TZ takes effect on local time in both directions. The tests change the real
 * environment of the test process and read it back through the C library.
 */
#include "platform/testing/scoped_environment.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <ctime>

namespace {

using testing_support::ScopedEnvironment;

// Tells an unset variable (nullopt) from an empty one (""), and copies the text, since the pointer
// from getenv may not outlive the next change.
std::optional<std::string> value(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Covers the three starting states, which are a value, an empty value and unset, and gives each a
// different change.
TEST(ScopedEnvironment, PutsEveryVariableBackAsItWas) {
  ::setenv("VESSIK_TEST_SET", "before", 1);
  ::setenv("VESSIK_TEST_EMPTY", "", 1);
  ::unsetenv("VESSIK_TEST_UNSET");
  {
    ScopedEnvironment outer({{"VESSIK_TEST_SET", std::nullopt},
                             {"VESSIK_TEST_EMPTY", "filled"},
                             {"VESSIK_TEST_UNSET", "new"}});
    EXPECT_EQ(value("VESSIK_TEST_SET"), std::nullopt);
    EXPECT_EQ(value("VESSIK_TEST_EMPTY"), "filled");
    EXPECT_EQ(value("VESSIK_TEST_UNSET"), "new");
    {
      // An inner scope restores what the outer one set, not the original.
      ScopedEnvironment inner({{"VESSIK_TEST_UNSET", "newer"}, {"VESSIK_TEST_SET", "again"}});
      EXPECT_EQ(value("VESSIK_TEST_UNSET"), "newer");
      EXPECT_EQ(value("VESSIK_TEST_SET"), "again");
    }
    // The inner scope has ended, so "new" is back and the other variable is unset again, as the
    // outer scope left them.
    EXPECT_EQ(value("VESSIK_TEST_UNSET"), "new");
    EXPECT_EQ(value("VESSIK_TEST_SET"), std::nullopt);
  }
  EXPECT_EQ(value("VESSIK_TEST_SET"), "before");
  EXPECT_EQ(value("VESSIK_TEST_EMPTY"), "");  // empty, not unset
  EXPECT_EQ(value("VESSIK_TEST_UNSET"), std::nullopt);
  ::unsetenv("VESSIK_TEST_SET");
  ::unsetenv("VESSIK_TEST_EMPTY");
}

// The local time follows the zone both ways, without a tzset() of the test's.
TEST(ScopedEnvironment, ChangesTheLocalZoneAndBack) {
  auto utcOffsetHours = [] {
    std::time_t january = 1704067200;  // 2024-01-01 00:00 UTC
    std::tm local{};
    localtime_r(&january, &local);
    // tm_gmtoff is in seconds east of UTC; for Tokyo 32400 / 3600 gives 9.
    return local.tm_gmtoff / 3600;
  };
  ScopedEnvironment utc({{"TZ", "UTC"}});
  EXPECT_EQ(utcOffsetHours(), 0);
  {
    ScopedEnvironment tokyo({{"TZ", "Asia/Tokyo"}});
    EXPECT_EQ(utcOffsetHours(), 9);
  }
  // Only the inner destructor ran in between, so a zone still at 9 hours would mean that it did
  // not reload TZ.
  EXPECT_EQ(utcOffsetHours(), 0);
}

}  // namespace
