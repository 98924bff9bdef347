#include "personal_data/output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/streams.h"

namespace personal_data {

void fail(std::string_view message, int code) {
  std::string line(message);
  line += '\n';
  platform::streams::writeError(line);
  platform::streams::exitProcess(code);
}

void emit(const platform::json::Value& value) {
  auto text = platform::json::write(value, platform::json::KeyOrder::sorted);
  platform::streams::writeOutput(text ? *text : std::string("{}"));
  platform::streams::writeOutput("\n");
}

void wait(const std::function<void(std::function<void()> done)>& body) {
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
