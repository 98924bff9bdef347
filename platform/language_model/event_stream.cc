#include "platform/language_model/event_stream.h"

namespace platform::language_model {

bool EventStream::feed(std::string_view bytes, const std::function<bool(const Event&)>& onEvent) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (c == '\n') continue;
    }
    if (c != '\r' && c != '\n') {
      // Copy the run up to the next line end at once rather than byte by
      // byte. (find_first_of would look each byte up in the set of two with
      // a call of its own.)
      std::size_t end = i;
      while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
      pending_.append(bytes.substr(i, end - i));
      i = end - 1;
      continue;
    }
    skipLineFeed_ = c == '\r';
    std::string text = std::move(pending_);
    pending_.clear();
    if (!line(text, onEvent)) return false;
  }
  return true;
}

bool EventStream::line(std::string_view text, const std::function<bool(const Event&)>& onEvent) {
  if (text.empty()) {
    if (!hasData_) return true;
    Event done = std::move(event_);
    event_ = Event{};
    hasData_ = false;
    return onEvent(done);
  }
  if (text.front() == ':') return true;
  auto colon = text.find(':');
  std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field != "data" && field != "error") return true;
  if (hasData_) event_.data += '\n';
  event_.data += value;
  event_.error = event_.error || field == "error";
  hasData_ = true;
  return true;
}

}  // namespace platform::language_model
