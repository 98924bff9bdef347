// Whatever the bytes, cutting out a request never crashes, and what it cuts out
// holds together: the body is the bytes right after the head, the path has no
// query, and bytes that arrive afterwards never change the request. Read as it
// arrives, in pieces, the same bytes give the same request at the same point.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/request.h"

namespace {

bool same(const server::Request& a, const server::Request& b) {
  return a.method == b.method && a.path == b.path && a.headers == b.headers && a.body == b.body;
}

// Feeds `buffer` to a reader in pieces whose lengths the bytes themselves
// choose, and checks after each piece that the reader agrees with parse() on
// everything received so far.
void readInPieces(std::string_view buffer) {
  server::RequestReader reader;
  std::size_t at = 0;
  while (at < buffer.size()) {
    std::size_t length = 1 + static_cast<unsigned char>(buffer[at]) % 23;
    length = std::min(length, buffer.size() - at);
    reader.append(buffer.substr(at, length));
    at += length;
    if (reader.received() != at) std::abort();
    auto whole = server::parse(buffer.substr(0, at));
    if (whole.has_value() != reader.isComplete()) std::abort();
    if (whole) {
      auto taken = reader.take();
      if (!taken || !same(*taken, *whole) || reader.take()) std::abort();
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view buffer(reinterpret_cast<const char*>(data), size);
  readInPieces(buffer);
  auto request = server::parse(buffer);
  if (!request) return 0;
  auto bodyStart = buffer.find("\r\n\r\n") + 4;
  if (buffer.substr(bodyStart, request->body.size()) != request->body) std::abort();
  if (request->method.empty() || request->method.find(' ') != std::string::npos) std::abort();
  if (request->path.find('?') != std::string::npos) std::abort();
  for (const auto& [name, value] : request->headers) {
    if (name.find(':') != std::string::npos) std::abort();
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) std::abort();
  }
  auto later = server::parse(std::string(buffer) + "GET /more HTTP/1.1\r\n\r\n");
  if (!later || later->method != request->method || later->path != request->path ||
      later->headers != request->headers || later->body != request->body) {
    std::abort();
  }
  return 0;
}
