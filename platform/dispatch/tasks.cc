#include "platform/dispatch/tasks.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::dispatch {
namespace {

// How long an idle thread waits for new work before it ends.
constexpr auto idleLimit = std::chrono::seconds(20);

class TaskPool {
 public:
  void start(std::function<void()> task) {
    bool grow;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      // Every queued task has a waiting thread of its own, so that no task
      // ever waits behind another one that blocks.
      grow = tasks_.size() > waiting_;
    }
    if (grow) {
      std::thread([this] { work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  void work() {
    pthread_setname_np(pthread_self(), "task");
    std::unique_lock lock(mutex_);
    for (;;) {
      if (tasks_.empty()) {
        ++waiting_;
        bool woken = wake_.wait_for(lock, idleLimit, [this] { return !tasks_.empty(); });
        --waiting_;
        if (!woken) return;
      }
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // the task's captures are released before the thread waits
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t waiting_ = 0;  // threads waiting for a task
};

TaskPool& pool() {
  // Never destroyed: detached threads use it until the process exits.
  static auto* instance = new TaskPool;
  return *instance;
}

}  // namespace

void startTask(std::function<void()> task) { pool().start(std::move(task)); }

}  // namespace platform::dispatch
