#pragma once
// The real vessik-apple-intelligence process for black-box tests, started on a
// port the system chooses, and a plain HTTP/1.1 client for it.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/testing/fake_engine/loopback_http.h"

namespace completion_testing {

class ServerProcess {
 public:
  // Runs `program --port 0` with this process's environment changed by `env`
  // (a value sets, nullopt removes), and returns once the ready line has come
  // and the port it listens on is known. Throws std::runtime_error otherwise.
  ServerProcess(const std::string& program,
                const std::map<std::string, std::optional<std::string>>& env);
  // Ends the process (SIGTERM) and reaps it.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  const std::string& readyLine() const { return readyLine_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string readyLine_;
};

using Response = testing_support::HttpResponse;
using testing_support::exchange;

// A POST of `body` to `path` with "authorization: Bearer <key>" and its Content-Length.
Response post(int port, std::string_view path, std::string_view body, std::string_view key);

}  // namespace completion_testing
