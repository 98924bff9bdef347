/*
 * Starts the server program on a reserved port and reads its first line of output before
 * returning.
 */
#include "server/test_support/running_server.h"

namespace server_testing {

RunningServer startServer(const std::string& program,
                          std::map<std::string, std::optional<std::string>> env) {
  RunningServer server;
  server.reserved = std::make_unique<testing_support::ReservedPort>();
  server.process = std::make_unique<ServerProcess>(
      program, Launch{.args = {"--port", server.reserved->text()}, .env = std::move(env)});
  // Without a line the placeholder is stored, so a test's check of readyLine fails with readable
  // text.
  server.readyLine = server.process->readLine().value_or("<no ready line>");
  return server;
}

}  // namespace server_testing
