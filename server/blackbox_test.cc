#include <gtest/gtest.h>

#include "platform/testing/subprocess.h"

namespace {

TEST(ServerProgram, RefusesEveryCommandLineWithUsage) {
  for (auto args : {std::vector<std::string>{}, {"--port", "8080"}}) {
    auto r = testing_support::run(SERVER_BIN, {.args = args});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "usage: vessik-apple-intelligence --port <port>\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
