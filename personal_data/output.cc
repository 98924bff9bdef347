/*
 * Builds endings in two ways: documentEnding() makes the whole text at once, while listEnding()
 * returns a closure that appends the next stretch of text at each call.
 */
#include "personal_data/output.h"

#include <string>

namespace personal_data {

platform::Ending documentEnding(const platform::json::Value& value, int exitCode) {
  return {.output = platform::documentText(value, platform::json::KeyOrder::sorted),
          .exitCode = exitCode};
}

platform::Ending listEnding(
    std::string key, std::size_t count,
    std::function<std::optional<platform::json::Value>(std::size_t index)> record) {
  // Copied into the closure, which advances its own copies from call to call, so an ending's
  // pieces can be gathered only once.
  bool started = false, any = false;
  std::size_t next = 0;
  return {.pieces = [=](std::string& out) mutable {
    if (!started) {
      out += '{';
      if (!platform::json::appendString(out, key)) return platform::Piece::failed;
      out += ":[";
      started = true;
    }
    // One record a call, or none when the rest are left out.
    while (next < count) {
      auto value = record(next++);
      if (!value) continue;
      auto text = platform::json::write(*value, platform::json::KeyOrder::sorted);
      if (!text) return platform::Piece::failed;
      // Depends on what was written, not on the index: if record 0 is left out, record 1 gets no
      // comma.
      if (any) out += ',';
      out += *text;
      any = true;
      // After the last index the loop ends instead, and the same call closes the document.
      if (next < count) return platform::Piece::more;
    }
    out += "]}";
    return platform::Piece::last;
  }};
}

platform::Ending notAuthorizedEnding() {
  return documentEnding(platform::json::Value{{"error", "not_authorized"}}, 3);
}

}  // namespace personal_data
