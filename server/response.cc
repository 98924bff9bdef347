/*
 * Writes the JSON before the header, since Content-Length must state the body's size in bytes; a
 * failed write leaves an empty body and a length of 0.
 */
#include "server/response.h"

namespace server {

std::string responseBytes(int status, const platform::json::Value& value) {
  auto written = platform::json::write(value, platform::json::KeyOrder::unordered);
  std::string body = written ? std::move(*written) : std::string();
  std::string bytes =
      "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  return bytes + body;
}

}  // namespace server
