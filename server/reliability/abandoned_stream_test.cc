// Clients that leave in the middle of a stream, against the real server and a
// scripted engine: once the abandoned answers have run to their end, the
// server holds no socket but its listener.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/json.h"
#include "platform/testing/fake_engine/fake_engine.h"
#include "platform/testing/loopback.h"
#include "server/test_support/running_server.h"
#include "server/test_support/server_process.h"

namespace {

using namespace server_testing;

// A stream of twenty pieces that takes about half a second.
platform::json::Value slowStream() {
  auto events = platform::json::Value::array();
  events.push_back({{"role", "assistant"}});
  for (int i = 0; i < 20; ++i) {
    events.push_back({{"delta", "piece " + std::to_string(i) + " "}});
    events.push_back({{"delay_ms", 25}});
  }
  events.push_back({{"finish", "stop"}});
  events.push_back({{"done", true}});
  return {{"models", {{"ids", {"fake-model"}}}}, {"chat", {{"events", events}}}};
}

const std::string streamRequest = [] {
  std::string body = R"({"messages":[{"role":"user","content":"hello"}],"stream":true})";
  return "POST /v1/chat/completions HTTP/1.1\r\nAuthorization: Bearer k\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}();

// Opens a stream, reads until its first piece has arrived, and closes.
void leaveMidStream(std::uint16_t port) {
  int fd = testing_support::connectLoopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, streamRequest.data(), streamRequest.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(streamRequest.size()));
  std::string seen;
  char buffer[4096];
  ssize_t n = 0;
  while (seen.find(R"("content")") == std::string::npos &&
         (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_NE(seen.find(R"("content")"), std::string::npos) << seen;
}

// Waits, up to a generous limit, until the server holds only its listener.
int socketsOnceSettled(ServerProcess& server) {
  auto deadline = std::chrono::steady_clock::now() + generous;
  while (server.openSockets() != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  return server.openSockets();
}

// A connection whose client left mid-stream must still be closed once its
// answer has ended, or each one keeps its socket for the life of the process
// and a long-running server runs out of descriptors. The stream's writes fail
// (EPIPE) and the stream goes on writing; every write must still complete, so
// that the final cancel closes the socket and releases the state handler that
// holds the Exchange, which holds the Connection that holds the handler.
TEST(AbandonedStream, LeavesNoSocketBehindOnceTheAnswerHasEnded) {
  testing_support::FakeEngine engine(slowStream());
  auto server = startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "k"},
                                         {"VESSIK_AI_ENGINE_URL", engine.baseUrl()},
                                         {"VESSIK_AI_ENGINE_MODEL", "fake-model"}});
  ASSERT_EQ(socketsOnceSettled(*server.process), 1);
  for (int i = 0; i < 4; ++i) leaveMidStream(server.port());
  EXPECT_EQ(socketsOnceSettled(*server.process), 1);
}

}  // namespace
