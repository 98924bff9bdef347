// Many connections come and go: nothing of them stays behind in the server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/test_support/running_server.h"
#include "server/test_support/server_process.h"

namespace server_testing {
namespace {

// One connection of each kind, picked by `n`.
void visit(std::uint16_t port, int n) {
  switch (n % 4) {
    case 0: {  // answered
      auto r = parseResponse(
          exchange(port, "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer k\r\n\r\n"));
      EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
      break;
    }
    case 1: {  // refused
      auto r = parseResponse(exchange(port, "GET /v1/models HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(r.statusLine, "HTTP/1.1 401 Error");
      break;
    }
    case 2: {  // dropped in the middle of the request
      Client client(port);
      client.send("GET /v1/models HTTP/1.1\r\nAuthor");
      break;
    }
    case 3: {  // dropped after the head, before the body
      Client client(port);
      client.send("POST /v1/chat/completions HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
      client.shutdownSending();
      EXPECT_EQ(client.receiveAll(), "");
      break;
    }
  }
}

TEST(Registry, ThousandConnectionsLeaveNoDescriptorBehind) {
  auto server = startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "k"}});
  // The first connection makes the connection queue and its descriptors.
  for (int n = 0; n < 4; ++n) visit(server.port(), n);
  // Closing is graceful and ends once the peer's close has been seen, so wait
  // until the listener is the only socket left.
  auto settle = [&] {
    auto deadline = std::chrono::steady_clock::now() + generous;
    while (server.process->openSockets() != 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return server.process->openSockets();
  };
  ASSERT_EQ(settle(), 1);
  int baseline = server.process->openDescriptors();

  constexpr int threads = 8, perThread = 125;
  std::vector<std::thread> clients;
  for (int t = 0; t < threads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) visit(server.port(), t * perThread + i);
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(server.process->openDescriptors(), baseline);
  EXPECT_FALSE(server.process->wait(milliseconds(0)));
}

}  // namespace
}  // namespace server_testing
