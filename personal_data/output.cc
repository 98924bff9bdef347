#include "personal_data/output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace personal_data {

platform::Ending documentEnding(const platform::json::Value& value, int exitCode) {
  return {.output = platform::documentText(value, platform::json::KeyOrder::sorted),
          .exitCode = exitCode};
}

platform::Ending listEnding(
    std::string key, std::size_t count,
    std::function<std::optional<platform::json::Value>(std::size_t index)> record) {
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
      if (any) out += ',';
      out += *text;
      any = true;
      if (next < count) return platform::Piece::more;
    }
    out += "]}";
    return platform::Piece::last;
  }};
}

platform::Ending notAuthorizedEnding() {
  return documentEnding(platform::json::Value{{"error", "not_authorized"}}, 3);
}

void blockUntilDone(const std::function<void(std::function<void()> done)>& body) {
  // Shared with the callback, which may run on another thread and, in
  // principle, after this function has returned.
  struct Flag {
    std::atomic<bool> set{false};
    std::mutex mutex;
    std::condition_variable changed;
  };
  auto flag = std::make_shared<Flag>();
  body([flag] {
    {
      std::lock_guard lock(flag->mutex);
      flag->set = true;
    }
    flag->changed.notify_all();
  });
  if (flag->set) return;
  // Slices of a tenth of a second, the main loop's own rhythm; a wake-up ends
  // a slice early.
  std::unique_lock lock(flag->mutex);
  while (!flag->set) flag->changed.wait_for(lock, std::chrono::milliseconds(100));
}

}  // namespace personal_data
