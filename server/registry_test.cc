// The registry of live exchanges, seen from inside: the server's listener runs
// in this process and real loopback connections come and go.
#include "server/registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/queues.h"
#include "server/settings.h"
#include "server/startup.h"
#include "server/test_support/server_process.h"

namespace server {
namespace {

using server_testing::Client;
using server_testing::exchange;

TEST(Registry, IsEmptyAgainAfterAThousandConnections) {
  setSettings({.apiKey = "k"});
  auto port = startListening(0);
  ASSERT_TRUE(port) << port.error();
  std::thread mainLoop([] { platform::dispatch::dispatchMain(); });
  mainLoop.detach();  // runs until the test process ends

  auto visit = [&](int n) {
    switch (n % 3) {
      case 0:
        EXPECT_EQ(exchange(*port, "GET /models HTTP/1.1\r\nAuthorization: Bearer k\r\n\r\n")
                      .substr(0, 15),
                  "HTTP/1.1 200 OK");
        break;
      case 1:
        EXPECT_EQ(exchange(*port, "GET /models HTTP/1.1\r\n\r\n").substr(0, 18),
                  "HTTP/1.1 401 Error");
        break;
      case 2: {
        Client dropped(*port);
        dropped.send("GET /mod");
        break;
      }
    }
  };
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 125; ++i) visit(t * 125 + i);
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_TRUE(waitUntilNoLiveExchanges(server_testing::generous))
      << liveExchangeCount() << " exchanges are still registered";
}

}  // namespace
}  // namespace server
