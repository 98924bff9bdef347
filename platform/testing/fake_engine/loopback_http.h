#pragma once
// A minimal HTTP/1.1 client for tests: one request on a fresh loopback
// connection, read until the peer closes it.

#include <string>
#include <string_view>

namespace testing_support {

struct HttpResponse {
  std::string raw;   // every byte received, until the peer closed the connection
  int status = 0;    // 0 when no status line came
  std::string head;  // the status line and the header lines, up to the empty line
  std::string body;  // everything after the empty line
};

// Sends `request` as it is to 127.0.0.1:`port`. A refused connection gives an
// empty response.
HttpResponse exchange(int port, std::string_view request);

}  // namespace testing_support
