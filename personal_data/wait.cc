#include "personal_data/wait.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace personal_data {

void blockUntilDone(const std::function<void(std::function<void()> done)>& body) {
  // Shared with `done`, which may outlive this call.
  struct Flag {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
  };
  auto flag = std::make_shared<Flag>();
  body([flag] {
    {
      std::lock_guard lock(flag->mutex);
      flag->set = true;
    }
    flag->changed.notify_all();
  });
  // A `done` called inside `body`, as every permission request calls it, has
  // set the flag already: the predicate holds and nothing waits.
  std::unique_lock lock(flag->mutex);
  flag->changed.wait(lock, [&flag] { return flag->set; });
}

}  // namespace personal_data
