#include "server/request.h"

#include <cstdint>
#include <vector>

#include "platform/parsing.h"
#include "platform/text.h"

namespace server {
namespace {

std::vector<std::string_view> splitLines(std::string_view head) {
  std::vector<std::string_view> lines;
  for (;;) {
    auto end = head.find("\r\n");
    lines.push_back(head.substr(0, end));
    if (end == std::string_view::npos) return lines;
    head.remove_prefix(end + 2);
  }
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> pieces;
  while (!line.empty()) {
    auto end = line.find(' ');
    if (end != 0) pieces.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  return pieces;
}

// A negative length would end the body before it starts. Such a request is
// treated as one without a length: its body is empty and it is answered, so
// that the client learns what became of it and nothing else is disturbed.
std::uint64_t contentLength(const std::map<std::string, std::string>& headers) {
  auto found = headers.find("content-length");
  if (found == headers.end()) return 0;
  auto length = platform::parsing::decimalInteger(found->second);
  if (!length || *length < 0) return 0;
  return static_cast<std::uint64_t>(*length);
}

}  // namespace

std::optional<Request> parse(std::string_view buffer) {
  auto headEnd = buffer.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return std::nullopt;
  auto head = buffer.substr(0, headEnd);
  if (!platform::text::isValidUtf8(head)) return std::nullopt;
  auto lines = splitLines(head);
  auto requestLine = words(lines.front());
  if (requestLine.size() < 2) return std::nullopt;

  Request request;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    request.headers[platform::text::lowercased(lines[i].substr(0, colon))] =
        platform::text::trimmed(lines[i].substr(colon + 1), platform::text::TrimSet::whitespace);
  }
  auto length = contentLength(request.headers);
  auto bodyStart = headEnd + 4;
  if (length > buffer.size() - bodyStart) return std::nullopt;
  request.body = std::string(buffer.substr(bodyStart, static_cast<std::size_t>(length)));
  auto target = requestLine[1];
  request.path = std::string(target.substr(0, target.find('?')));
  request.method = std::string(requestLine[0]);
  return request;
}

}  // namespace server
