/*
 * Runs the server program without arguments and expects exit code 2, usage on stderr, nothing on
 * stdout.
 */
#include <gtest/gtest.h>

#include "platform/testing/subprocess.h"

namespace {

TEST(ServerProgram, RefusesAMissingPort) {
  auto r = testing_support::run(SERVER_BIN, {.args = {}});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "usage: vessik-apple-intelligence --port <port>\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
