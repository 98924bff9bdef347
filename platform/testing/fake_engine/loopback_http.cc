/*
 * Sends the request bytes over one new loopback connection, collects the answer until the peer
 * closes, then cuts it at the first empty line into head and body.
 */
#include "platform/testing/fake_engine/loopback_http.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/testing/loopback.h"

namespace testing_support {

HttpResponse exchange(int port, std::string_view request) {
  HttpResponse r;
  int fd = connectLoopback(static_cast<std::uint16_t>(port));
  if (fd < 0) return r;
  while (!request.empty()) {
    ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // A failed send ends only the sending; whatever the peer has answered is still read below.
    if (n <= 0) break;
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  char buffer[16384];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) r.raw.append(buffer, n);
  ::close(fd);
  auto end = r.raw.find("\r\n\r\n");
  // Without an empty line or this prefix, only raw is filled and status stays 0.
  if (end == std::string::npos || !r.raw.starts_with("HTTP/1.1 ")) return r;
  r.head = r.raw.substr(0, end);
  r.body = r.raw.substr(end + 4);
  // The prefix is 9 characters long, so for "HTTP/1.1 200 OK" atoi starts at "200" and stops at
  // the space.
  r.status = std::atoi(r.raw.c_str() + 9);
  return r;
}

}  // namespace testing_support
