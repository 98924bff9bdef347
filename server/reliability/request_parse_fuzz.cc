// Whatever bytes a peer sends, cutting a request out of them never crashes,
// and a request once found stays the same however many bytes follow it, since
// everything after the body is ignored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/request.h"

namespace {

bool isLowerCase(std::string_view name) {
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

bool sameRequest(const server::Request& a, const server::Request& b) {
  return a.method == b.method && a.path == b.path && a.headers == b.headers && a.body == b.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view buffer(reinterpret_cast<const char*>(data), size);
  auto request = server::parse(buffer);
  if (!request) {
    // Bytes arriving later may complete it; parsing a longer buffer must not crash either.
    server::parse(std::string(buffer) + "\r\n\r\n");
    return 0;
  }
  auto headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) std::abort();
  if (request->method.empty() || request->method.find(' ') != std::string::npos) std::abort();
  if (request->path.find('?') != std::string::npos) std::abort();
  for (const auto& [name, value] : request->headers) {
    if (!isLowerCase(name)) std::abort();
  }
  // The body is a copy of the bytes right after the head.
  if (buffer.substr(headEnd + 4, request->body.size()) != request->body) std::abort();

  auto longer = server::parse(std::string(buffer) + "GET / HTTP/1.1\r\n\r\n");
  if (!longer || !sameRequest(*request, *longer)) std::abort();
  // One byte short of the body, the request is not complete yet.
  if (!request->body.empty()) {
    auto shorter = server::parse(buffer.substr(0, headEnd + 4 + request->body.size() - 1));
    if (shorter) std::abort();
  }
  return 0;
}
