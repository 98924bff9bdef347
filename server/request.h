#pragma once
// One HTTP request, cut out of the bytes that a connection has delivered.

#include <cstddef>
#include <cstdint>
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

// Reads one request from the bytes of a connection as they arrive, with the
// result parse() gives for all of them together, in work that grows with
// the bytes received rather than with the reads times the bytes held: the
// head is searched only in new bytes and scanned once for its body's length,
// and then only body bytes are kept, up to Content-Length. The header map is
// built by take(), so that whoever answers the request pays for it rather
// than the reading. Not thread-safe; one per connection.
class RequestReader {
 public:
  void append(std::string_view bytes);

  // Every byte appended so far, kept or not.
  std::uint64_t received() const { return received_; }
  // The head is complete and readable, and body bytes are still missing.
  bool waitsForBody() const;
  // The head asked for "100-continue" (the value in any case).
  bool asksToContinue() const { return asksToContinue_; }
  bool isComplete() const;
  // The request once complete, handed over once; none before or after.
  // Parses the head: its cost follows the head's size.
  std::optional<Request> take();

 private:
  enum class Stage { head, body, unreadable, complete, taken };

  void readHead();
  void finishBody();
  std::uint64_t missing() const;

  Stage stage_ = Stage::head;
  std::string held_;         // the head so far, then the body so far
  std::size_t scanned_ = 0;  // how much of the head has been searched for its end
  std::uint64_t received_ = 0;
  std::uint64_t length_ = 0;  // the body's length once the head is read
  bool asksToContinue_ = false;
  std::string head_;  // the head without its terminator, once it is read
  std::string body_;  // the body, once complete
};

}  // namespace server
