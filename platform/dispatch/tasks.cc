#include "platform/dispatch/tasks.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace platform::dispatch {
namespace {

// How long an idle thread waits for new work before it ends.
constexpr auto idleLimit = std::chrono::seconds(20);

// One thread of the executor and the slot through which a task is handed to
// it. Each idle thread sleeps on a semaphore of its own rather than all on one
// condition variable, so that a task goes straight to the thread chosen for
// it, and the giver wakes it only when it has already gone to sleep.
struct Worker {
  enum Handoff { waiting, handed, sleeping };
  std::atomic<Handoff> handoff = waiting;
  std::function<void()> task;  // written by the giver before `handed` is published
  std::binary_semaphore wake{0};
};

class TaskExecutor {
 public:
  void start(std::function<void()> task) {
    Worker* worker = nullptr;
    {
      std::lock_guard lock(mutex_);
      // The thread that went idle last: its stack and caches are still warm.
      if (!idle_.empty()) {
        worker = idle_.back();
        idle_.pop_back();
      }
    }
    // No idle thread: a new one, so that no task ever waits behind another
    // one that blocks.
    if (!worker) {
      std::thread([this, task = std::move(task)]() mutable { work(std::move(task)); }).detach();
      return;
    }
    worker->task = std::move(task);
    if (worker->handoff.exchange(Worker::handed, std::memory_order_acq_rel) == Worker::sleeping) {
      worker->wake.release();
    }
  }

 private:
  void work(std::function<void()> task) {
    pthread_setname_np(pthread_self(), "task");
    Worker self;
    for (;;) {
      task();
      task = nullptr;  // the task's captures are released before the thread waits
      if (!next(self)) return;
      task = std::move(self.task);
      self.task = nullptr;
    }
  }

  // Waits for the next task to be handed to `self`; false when none came
  // within the idle limit and the thread is to end.
  bool next(Worker& self) {
    self.handoff.store(Worker::waiting, std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(&self);
    }
    if (self.handoff.exchange(Worker::sleeping, std::memory_order_acq_rel) == Worker::handed) {
      return true;
    }
    if (self.wake.try_acquire_for(idleLimit)) return true;
    {
      std::lock_guard lock(mutex_);
      auto found = std::find(idle_.begin(), idle_.end(), &self);
      if (found != idle_.end()) {
        idle_.erase(found);
        return false;
      }
    }
    // Taken off the idle list just now: the task is on its way.
    self.wake.acquire();
    return true;
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;  // most recently idle last
};

TaskExecutor& executor() {
  // Never destroyed: detached threads use it until the process exits.
  static auto* instance = new TaskExecutor;
  return *instance;
}

}  // namespace

void startTask(std::function<void()> task) { executor().start(std::move(task)); }

}  // namespace platform::dispatch
