#pragma once
// The text/event-stream format as chat-completions engines send it: bytes in,
// whole events out.
//
// Lines end with LF, CR LF or CR; a blank line ends an event. The "data"
// fields of an event are joined with line feeds. Some engines report a
// failure in a field named "error" instead; such an event is marked. Comments
// (lines starting with ':') and other fields are skipped. An event still open
// when the bytes end is never delivered. Not thread-safe; one per stream.

#include <functional>
#include <string>
#include <string_view>

namespace platform::language_model {

struct Event {
  std::string data;
  bool error = false;  // the payload came in an "error" field
};

class EventStream {
 public:
  // Delivers every event that `bytes` completes, in order. The callback
  // returns false to stop; feed() then returns false and delivers nothing more.
  bool feed(std::string_view bytes, const std::function<bool(const Event&)>& onEvent);

 private:
  bool line(std::string_view text, const std::function<bool(const Event&)>& onEvent);

  std::string pending_;  // an incomplete line
  Event event_;
  bool hasData_ = false;
  bool skipLineFeed_ = false;  // the previous line ended with CR, which may be half of CR LF
};

}  // namespace platform::language_model
