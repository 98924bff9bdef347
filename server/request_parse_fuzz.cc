// Whatever the bytes, cutting out a request never crashes, and what it cuts out
// holds together: the body is the bytes right after the head, the path has no
// query, and bytes that arrive afterwards never change the request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view buffer(reinterpret_cast<const char*>(data), size);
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
