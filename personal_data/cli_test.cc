/*
 * Checks option on argument lists given in place: each row passes through the lookup by name, the
 * decimal parse and the range check, and failing any of them shows up as the fallback.
 */
#include "personal_data/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace personal_data {
namespace {

TEST(Option, ReadsADayCountOrFallsBack) {
  // No row passes a literal 30, so an expected 30 can only be the fallback.
  struct {
    std::vector<std::string> args;
    std::int64_t expected;
  } cases[] = {
      {{"--past-days", "1500"}, 1500},
      {{"--past-days", "1501"}, 30},
      {{"--past-days", "-5"}, 30},
      {{"--past-days", "7.5"}, 30},
      {{"--past-days", "1e2"}, 30},
      {{"--past-days", ""}, 30},
      {{"--past-days"}, 30},  // no value after the name
      {{}, 30},
      {{"--past-days", "+7"}, 7},
      {{"--past-days", "0"}, 0},
      {{"--past-days", "-0"}, 0},
      {{"--past-days", "+"}, 30},
      {{"--past-days", "+-7"}, 30},
      {{"--past-days", " 7"}, 30},
      {{"--past-days", "99999999999999999999"}, 30},  // beyond 64 bits
      {{"--past-days", "5", "--past-days", "9"}, 5},  // the first occurrence counts
      {{"x", "--past-days", "12", "y"}, 12},          // in any position
      {{"--PAST-DAYS", "12"}, 30},
      {{"--past-days", "--future-days", "10"}, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(option(c.args, "--past-days", 30), c.expected) << ::testing::PrintToString(c.args);
  }
  // The table's last row gives 30 for these arguments, as the word after --past-days is no number;
  // that word still counts as a name itself.
  EXPECT_EQ(
      option(std::vector<std::string>{"--past-days", "--future-days", "10"}, "--future-days", 365),
      10);
}

}  // namespace
}  // namespace personal_data
