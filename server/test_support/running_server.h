#pragma once
// A server started on a reserved port, ready to be talked to.

#include <memory>
#include <string>

#include "platform/testing/loopback.h"
#include "server/test_support/server_process.h"

namespace server_testing {

struct RunningServer {
  std::unique_ptr<testing_support::ReservedPort> reserved;
  std::unique_ptr<ServerProcess> process;
  std::string readyLine;  // as read from the pipe, without its line feed
  std::uint16_t port() const { return reserved->port(); }
};

// Starts SERVER_BIN on a reserved port with `env` and reads its ready line.
RunningServer startServer(const std::string& program,
                          std::map<std::string, std::optional<std::string>> env = {});

}  // namespace server_testing
