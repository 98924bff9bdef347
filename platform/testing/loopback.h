#pragma once
// Loopback sockets for tests and benchmarks: the one place that spells out
// 127.0.0.1, connects to it, and holds a port that nothing listens on.

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace testing_support {

// The address 127.0.0.1:`port`.
sockaddr_in loopbackAddress(std::uint16_t port);

// The port that the socket `fd` is bound to; 0 when it is not bound.
std::uint16_t boundPort(int fd);

// A TCP connection to 127.0.0.1:`port` on `fd`, or on a new close-on-exec
// socket when `fd` is -1: its descriptor, which the caller closes. -1 when
// it cannot be made, with errno telling why and `fd` closed.
int connectLoopback(std::uint16_t port, int fd = -1);

// A port that nothing listens on and that the system will not hand out while
// this object lives: a socket bound to it with address reuse, never listening,
// so that a server (which also asks for reuse) can still listen on it, and a
// client's connection to it is refused.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  std::uint16_t port() const { return port_; }
  std::string text() const { return std::to_string(port_); }
  // Starts listening on it, which makes the port taken for the server.
  void listen();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace testing_support
