#include "platform/dispatch/tasks.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::dispatch {
namespace {

// How long an idle thread waits for new work before it ends.
constexpr auto idleLimit = std::chrono::seconds(20);

class TaskExecutor {
 public:
  void start(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      // Every idle thread will take one queued task; only when the queue holds
      // more tasks than there are idle threads is a new thread needed, so that
      // no task ever waits behind another one that blocks.
      if (queue_.size() > idle_) {
        std::thread([this] { work(); }).detach();
        return;
      }
    }
    // Outside the lock, so that the woken thread does not wait for it at once.
    wake_.notify_one();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!queue_.empty()) {
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // the task's captures are released before the thread waits
        lock.lock();
        continue;
      }
      ++idle_;
      bool woken = wake_.wait_for(lock, idleLimit, [this] { return !queue_.empty(); });
      --idle_;
      if (!woken) {
        return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
};

TaskExecutor& executor() {
  // Never destroyed: detached threads use it until the process exits.
  static auto* instance = new TaskExecutor;
  return *instance;
}

}  // namespace

void startTask(std::function<void()> task) { executor().start(std::move(task)); }

}  // namespace platform::dispatch
