#include "server/request.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/parsing.h"
#include "platform/text.h"

namespace server {
namespace {

std::vector<std::string_view> words(std::string_view line) {
  return platform::parsing::split(line, ' ', platform::parsing::EmptyPieces::drop);
}

// A negative length would end the body before it starts. Such a request is
// treated as one without a length: its body is empty and it is answered, so
// that the client learns what became of it and nothing else is disturbed.
std::uint64_t contentLength(const std::optional<std::string>& value) {
  if (!value) return 0;
  auto length = platform::parsing::decimalInteger(*value);
  if (!length || *length < 0) return 0;
  return static_cast<std::uint64_t>(*length);
}

constexpr std::string_view headTerminator = "\r\n\r\n";

// Whether parseHead() reads `head`: it is UTF-8 and its request line has two
// words at least.
bool isReadable(std::string_view head) {
  if (!platform::text::isValidUtf8(head)) return false;
  return words(head.substr(0, head.find("\r\n"))).size() >= 2;
}

// Calls `each` with the name and the value, untrimmed, of every header line
// of `head`: each line after the request line that holds a colon, in order.
template <typename Each>
void forEachHeader(std::string_view head, const Each& each) {
  for (auto end = head.find("\r\n"); end != std::string_view::npos;) {
    head.remove_prefix(end + 2);
    end = head.find("\r\n");
    std::string_view line = head.substr(0, end);
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      each(line.substr(0, colon), line.substr(colon + 1));
    }
  }
}

std::string trimmedValue(std::string_view value) {
  return platform::text::trimmed(value, platform::text::TrimSet::whitespace);
}

// The method, path and headers of a complete head (without its terminator);
// none when it is not readable.
std::optional<Request> parseHead(std::string_view head) {
  if (!isReadable(head)) return std::nullopt;
  auto requestLine = words(head.substr(0, head.find("\r\n")));
  Request request;
  forEachHeader(head, [&](std::string_view name, std::string_view value) {
    request.headers[platform::text::lowercased(name)] = trimmedValue(value);
  });
  auto target = requestLine[1];
  request.path = std::string(target.substr(0, target.find('?')));
  request.method = std::string(requestLine[0]);
  return request;
}

// What reading needs of a complete, readable head before its body: what the
// header map would hold under "content-length" and "expect", found in one
// pass over the lines without building the map (the later line wins, as
// there). Building the map is left to the request's own task, so that a huge
// head does not hold up the other connections of its loop.
struct Framing {
  std::optional<std::string> contentLength;
  std::optional<std::string> expect;
};

Framing framing(std::string_view head) {
  Framing found;
  forEachHeader(head, [&](std::string_view name, std::string_view value) {
    if (platform::text::lowercasesTo(name, "content-length")) {
      found.contentLength = trimmedValue(value);
    } else if (platform::text::lowercasesTo(name, "expect")) {
      found.expect = trimmedValue(value);
    }
  });
  return found;
}

}  // namespace

std::optional<Request> parse(std::string_view buffer) {
  auto headEnd = buffer.find(headTerminator);
  if (headEnd == std::string_view::npos) return std::nullopt;
  auto request = parseHead(buffer.substr(0, headEnd));
  if (!request) return std::nullopt;
  auto found = request->headers.find("content-length");
  auto length = contentLength(
      found == request->headers.end() ? std::nullopt : std::optional<std::string>(found->second));
  auto bodyStart = headEnd + headTerminator.size();
  if (length > buffer.size() - bodyStart) return std::nullopt;
  request->body = std::string(buffer.substr(bodyStart, static_cast<std::size_t>(length)));
  return request;
}

void RequestReader::append(std::string_view bytes) {
  received_ += bytes.size();
  switch (stage_) {
    case Stage::head:
      held_ += bytes;
      readHead();
      return;
    case Stage::body:
      // Only what the body still lacks is kept; later bytes are never read.
      held_ += bytes.substr(0, std::min<std::uint64_t>(bytes.size(), missing()));
      finishBody();
      return;
    case Stage::unreadable:
    case Stage::complete:
    case Stage::taken:
      return;
  }
}

void RequestReader::readHead() {
  // The terminator may straddle the previous append, so the search starts
  // three bytes back; everything before that was searched already.
  auto from = scanned_ < headTerminator.size() ? 0 : scanned_ - (headTerminator.size() - 1);
  auto headEnd = std::string_view(held_).find(headTerminator, from);
  if (headEnd == std::string_view::npos) {
    scanned_ = held_.size();
    return;
  }
  std::string_view head = std::string_view(held_).substr(0, headEnd);
  if (!isReadable(head)) {
    // The first terminator fixes the head, so no later byte can make it readable.
    stage_ = Stage::unreadable;
    held_ = std::string();
    return;
  }
  auto [lengthValue, expect] = framing(head);
  length_ = contentLength(lengthValue);
  asksToContinue_ = expect && platform::text::lowercased(*expect) == "100-continue";
  head_ = std::string(head);
  held_.erase(0, headEnd + headTerminator.size());
  if (held_.size() > length_) held_.resize(static_cast<std::size_t>(length_));
  stage_ = Stage::body;
  finishBody();
}

void RequestReader::finishBody() {
  if (held_.size() < length_) return;
  body_ = std::move(held_);
  held_ = std::string();
  stage_ = Stage::complete;
}

std::uint64_t RequestReader::missing() const { return length_ - held_.size(); }

bool RequestReader::waitsForBody() const { return stage_ == Stage::body; }

bool RequestReader::isComplete() const { return stage_ == Stage::complete; }

std::optional<Request> RequestReader::take() {
  if (stage_ != Stage::complete) return std::nullopt;
  stage_ = Stage::taken;
  // The head was found readable, so it parses.
  auto request = parseHead(head_);
  request->body = std::move(body_);
  head_ = std::string();
  body_ = std::string();
  return request;
}

}  // namespace server
