/*
 * Builds answers as raw bytes, all opening with one status-line helper; JSON responses are
 * assembled per call, the two fixed heads once.
 */
#include "server/response.h"

namespace server {
namespace {

std::string statusLine(int status) {
  // Each reason carries its own leading space, so 404 gives "HTTP/1.1 404 Error".
  const char* reason = status == 100 ? " Continue" : status == 200 ? " OK" : " Error";
  return "HTTP/1.1 " + std::to_string(status) + reason + "\r\n";
}

}  // namespace

std::string responseBytes(int status, const platform::json::Value& value) {
  auto written = platform::json::write(value, platform::json::KeyOrder::unordered);
  std::string body = written ? std::move(*written) : std::string();
  // The body is already written here, because Content-Length needs its size in bytes.
  std::string bytes = statusLine(status) + "Content-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return bytes + body;
}

std::string_view streamHead() {
  // Static, so the returned view outlives the call.
  static const std::string head = statusLine(200) +
                                  "Content-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                                  "Connection: close\r\n\r\n";
  return head;
}

std::string_view continueBytes() {
  static const std::string line = statusLine(100) + "\r\n";
  return line;
}

}  // namespace server
