/*
 * Builds loopback addresses, connects to them and reserves ports on them. A reservation binds a
 * socket to a port of the system's choice and reads the number back through boundPort.
 */
#include "platform/testing/loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testing_support {

sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::uint16_t boundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int connectLoopback(std::uint16_t port, int fd) {
  // A descriptor passed in is used as it is, so the caller can prepare the socket before it
  // connects.
  if (fd < 0) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address = loopbackAddress(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close() may overwrite errno, so the reason connect() failed is kept across it.
    int why = errno;
    ::close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

ReservedPort::ReservedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Port 0 lets the system pick a free port; boundPort below finds out which one.
  sockaddr_in address = loopbackAddress(0);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    // The destructor does not run when the constructor throws, so the socket has to be closed
    // before this.
    throw std::runtime_error("cannot reserve a port");
  }
  port_ = boundPort(fd_);
}

ReservedPort::~ReservedPort() { ::close(fd_); }

void ReservedPort::listen() { ::listen(fd_, 1); }

}  // namespace testing_support
