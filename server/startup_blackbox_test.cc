// The server's command line, its ready line and its lifetime, run as a real process.
#include <gtest/gtest.h>

#include "server/test_support/running_server.h"
#include "server/test_support/server_process.h"

namespace server_testing {
namespace {

using testing_support::ReservedPort;

constexpr const char* usage = "usage: vessik-apple-intelligence --port <port>\n";

TEST(CommandLine, RefusesEveryUnusablePortWithTheUsageText) {
  using Args = std::vector<std::string>;
  const Args cases[] = {
      {},                   // no --port
      {"--port"},           // --port last
      {"8080", "--port"},   // --port last, after other arguments
      {"--Port", "8080"},   // the option name is compared exactly
      {"--port", "65536"},  // beyond the range
      {"--port", "-1"},
      {"--port", "80a"},
      {"--port", "+"},      // a lone sign
      {"--port", ""},       // empty
      {"--port", "80 80"},  // a blank inside the argument
      {"--port", " 8080"},
      {"--port", "--port", "8080"},  // the value after the first --port is "--port"
  };
  for (const auto& args : cases) {
    ServerProcess server(SERVER_BIN, {.args = args});
    auto exit = server.wait();
    ASSERT_TRUE(exit) << testing::PrintToString(args);
    EXPECT_EQ(exit->code, 2) << testing::PrintToString(args);
    EXPECT_EQ(server.error(), usage) << testing::PrintToString(args);
    EXPECT_EQ(server.restOfOutput(), "") << testing::PrintToString(args);
  }
}

TEST(CommandLine, ServesThePortInEveryAcceptedFormAndSaysSoAtOnce) {
  ReservedPort reserved;
  auto p = reserved.text();
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"--port", p}},
      {{"--port", "+" + p}},  // a plus sign
      {{"--port", "0" + p}},  // a leading zero
      {{"--port", "000" + p}},
      {{"--port", p, "--port", "1"}},          // the first --port counts
      {{"-v", "--port", p, "extra", "args"}},  // other arguments are ignored
  };
  for (const auto& c : cases) {
    auto what = testing::PrintToString(c.args);
    ServerProcess server(SERVER_BIN, {.args = c.args, .env = {{"VESSIK_AI_KEY", "k"}}});
    // Read while the server keeps running: the line must not wait in a buffer.
    EXPECT_EQ(server.readLine(), "listening on 127.0.0.1:" + p + " (not_enabled)") << what;
    auto answer = parseResponse(
        exchange(reserved.port(), "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer k\r\n\r\n"));
    EXPECT_EQ(answer.statusLine, "HTTP/1.1 200 OK") << what;
    EXPECT_FALSE(server.wait(milliseconds(0))) << what;
  }
}

TEST(CommandLine, MinusZeroIsPortZeroWhichTheSystemChooses) {
  ServerProcess server(SERVER_BIN, {.args = {"--port", "-0"}});
  EXPECT_EQ(server.readLine(), "listening on 127.0.0.1:0 (not_enabled)");
}

TEST(CommandLine, APortInUseEndsWithTheListenerMessage) {
  ReservedPort taken;
  taken.listen();
  ServerProcess server(SERVER_BIN, {.args = {"--port", "0" + taken.text()}});
  auto exit = server.wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 1);
  EXPECT_EQ(server.error(),
            "cannot listen on 127.0.0.1:" + taken.text() + ": Address already in use\n");
  EXPECT_EQ(server.restOfOutput(), "");
}

// The server, still running, ends with code 0 and says nothing once its
// parent has ended.
void expectEndsWithItsParent(ServerProcess& server) {
  EXPECT_FALSE(server.wait(milliseconds(0)));
  server.endParent();
  auto exit = server.wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(exit->signal, 0);
  EXPECT_EQ(server.error(), "");
}

TEST(Parent, AParentThatEndsEndsTheServerWithCodeZero) {
  ReservedPort reserved;
  ServerProcess server(SERVER_BIN,
                       {.args = {"--port", reserved.text()}, .parent = Parent::intermediate});
  ASSERT_EQ(server.readLine(), "listening on 127.0.0.1:" + reserved.text() + " (not_enabled)");
  // An open connection with half a request is dropped without an answer.
  Client waiting(reserved.port());
  waiting.send("GET /v1/mod");
  expectEndsWithItsParent(server);
  EXPECT_EQ(server.restOfOutput(), "");
  EXPECT_EQ(waiting.receiveAll(), "");
  EXPECT_TRUE(waiting.closedByServer());
}

TEST(Parent, AServerWhoseParentIsAlreadyGoneEndsAtOnceWithCodeZero) {
  ReservedPort reserved;
  ServerProcess server(SERVER_BIN, {.args = {"--port", reserved.text()}, .parent = Parent::init});
  auto exit = server.wait();
  ASSERT_TRUE(exit);
  if (exit->code == noNamespacesExit) GTEST_SKIP() << "PID namespaces are not available here";
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(server.restOfOutput(), "");  // not even a ready line
  EXPECT_EQ(server.error(), "");
}

TEST(Parent, WithoutProcessDescriptorsTheParentIsStillWatched) {
  ReservedPort reserved;
  ServerProcess server(SERVER_BIN, {.args = {"--port", reserved.text()},
                                    .parent = Parent::intermediate,
                                    .refuseProcessDescriptors = true});
  auto ready = server.readLine();
  if (!ready) {
    auto exit = server.wait();
    if (exit && exit->code == noSeccompExit) GTEST_SKIP() << "seccomp filters cannot be set here";
  }
  ASSERT_EQ(ready, "listening on 127.0.0.1:" + reserved.text() + " (not_enabled)");
  expectEndsWithItsParent(server);
}

TEST(ReadyLine, AnOutputNobodyReadsLeavesTheServerServing) {
  ReservedPort reserved;
  ServerProcess server(SERVER_BIN, {.args = {"--port", reserved.text()},
                                    .env = {{"VESSIK_AI_KEY", "k"}},
                                    .output = Output::unread});
  // Nothing tells when the server listens, so connections are tried until
  // one is taken; the ready line is written right after that point.
  auto deadline = std::chrono::steady_clock::now() + generous;
  std::string answer;
  while (answer.empty() && std::chrono::steady_clock::now() < deadline &&
         !server.wait(milliseconds(0))) {
    try {
      answer =
          exchange(reserved.port(), "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer k\r\n\r\n");
    } catch (const std::runtime_error&) {
      // refused: not listening yet
    }
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  // The ready line has been tried by now; the server is still there and serves.
  EXPECT_TRUE(
      exchange(reserved.port(), "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer k\r\n\r\n")
          .starts_with("HTTP/1.1 200 OK"));
  EXPECT_FALSE(server.wait(milliseconds(0)));
  EXPECT_EQ(server.errorSoFar(), "");
}

}  // namespace
}  // namespace server_testing
