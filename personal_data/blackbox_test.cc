#include <gtest/gtest.h>

#include "platform/testing/subprocess.h"

namespace {

TEST(PersonalDataProgram, RefusesEveryCommandLineWithUsage) {
  for (auto args : {std::vector<std::string>{}, {"status"}}) {
    auto r = testing_support::run(PERSONAL_DATA_BIN, {.args = args});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "usage: vessik-personal-data status|request <kind>|contacts|events\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
