/*
 * Puts one variable into each state in turn and checks both lookups against it.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/testing/scoped_environment.h"

namespace platform::environment {
namespace {

TEST(Environment, TellsUnsetEmptyAndSetApart) {
  struct Case {
    const char* note;
    std::optional<std::string> set;  // nullopt: unset
    // Only the empty case tells the two apart: `variable` is then "" and `nonEmpty` is nullopt.
    std::optional<std::string> variable, nonEmpty;
  } cases[] = {
      {"unset", std::nullopt, std::nullopt, std::nullopt},
      {"empty", "", "", std::nullopt},
      {"a value", "/a:/b", "/a:/b", "/a:/b"},
      {"blanks are a value", " ", " ", " "},
  };
  for (const auto& c : cases) {
    // Made anew in each round, so that every case sets the variable for itself.
    testing_support::ScopedEnvironment scope({{"VESSIK_TEST_SETTING", c.set}});
    EXPECT_EQ(variable("VESSIK_TEST_SETTING"), c.variable) << c.note;
    EXPECT_EQ(nonEmptyVariable("VESSIK_TEST_SETTING"), c.nonEmpty) << c.note;
  }
}

}  // namespace
}  // namespace platform::environment
