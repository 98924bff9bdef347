#pragma once
// One HTTP request, cut out of the bytes that a connection has delivered.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct Request {
  std::string method;                          // the request line's first word, case kept
  std::string path;                            // its second word up to the first "?"
  std::map<std::string, std::string> headers;  // lower-cased name -> trimmed value; the
                                               // later of two lines with one name wins
  std::string body;                            // exactly Content-Length bytes, any bytes
};

// The largest single read, and the most bytes held without a complete request.
inline constexpr std::size_t maxReadBytes = 1048576;
inline constexpr std::size_t maxBufferedBytes = 8388608;

// The request at the start of `buffer`, or none while `buffer` does not hold
// a complete, readable one: no CR LF CR LF yet, a head that is not UTF-8, a
// request line of fewer than two words, or fewer body bytes than the length.
// Bytes after the body are ignored. Pure; looks at `buffer` from its start on
// every call.
std::optional<Request> parse(std::string_view buffer);

}  // namespace server
