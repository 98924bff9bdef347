#include "platform/dispatch/tasks.h"

#include <pthread.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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
    // One name for every role: a thread runs loops and tasks by turns.
    pthread_setname_np(pthread_self(), "worker");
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

// How long a loop waits for a task that has taken its thread before
// another thread takes the loop over.
constexpr auto takeOverAfter = std::chrono::milliseconds(1);
// Rounds of the watch without a loop to watch after which it sleeps until
// a loop is next left.
constexpr int quietRounds = 100;

struct Loop {
  Loop(asio::io_context& context, const std::atomic<int>& leases)
      : io(context), live(leases), work(context.get_executor()) {}
  asio::io_context& io;
  const std::atomic<int>& live;
  // Keeps run_one() waiting for work rather than returning at once.
  asio::executor_work_guard<asio::io_context::executor_type> work;
  // 0 while a thread runs the loop; otherwise the number of the turn at
  // whose end its thread left it to run a task. Turn numbers only grow, so
  // a loop that is left again is never taken for one left earlier.
  std::atomic<std::uint64_t> left = 0;
  std::uint64_t turns = 0;  // changed only by the thread that runs the loop
  std::uint64_t seen = 0;   // the watch's: `left` as it was in its last round
};

void run(Loop& loop);

// Gives a loop that has waited for its thread's task for a whole round to
// another thread. It looks every `takeOverAfter` while loops are left, and
// sleeps once none has been for a while, so that an idle process does not
// wake for it.
class Watch {
 public:
  Watch() {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "watch");
      watch();
    }).detach();
  }

  void add(Loop* loop) {
    std::lock_guard lock(mutex_);
    loops_.push_back(loop);
  }

  // Called by a thread that has just left its loop.
  void look() {
    // Paired with the fences in watch(): either the watch sees the loop
    // left, or this sees the watch asleep and wakes it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping_.load(std::memory_order_relaxed)) return;
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_one();
  }

 private:
  void watch() {
    int quiet = 0;
    std::vector<Loop*> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (quiet < quietRounds) {
        wake_.wait_for(lock, takeOverAfter);
      } else {
        sleeping_.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!anyLeft()) wake_.wait(lock, [this] { return woken_; });
        woken_ = false;
        sleeping_.store(false, std::memory_order_relaxed);
      }
      bool watching = false;
      for (Loop* loop : loops_) {
        std::uint64_t left = loop->left.load(std::memory_order_acquire);
        if (left != 0) watching = true;
        if (left != 0 && left == loop->seen &&
            loop->left.compare_exchange_strong(left, 0, std::memory_order_acq_rel)) {
          taken.push_back(loop);
          left = 0;
        }
        loop->seen = left;
      }
      quiet = watching ? 0 : quiet + 1;
      if (taken.empty()) continue;
      lock.unlock();
      for (Loop* loop : taken) pool().start([loop] { run(*loop); });
      taken.clear();
      lock.lock();
    }
  }

  bool anyLeft() const {
    return std::any_of(loops_.begin(), loops_.end(),
                       [](const Loop* loop) { return loop->left.load(std::memory_order_relaxed); });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Loop*> loops_;
  std::atomic<bool> sleeping_ = false;
  bool woken_ = false;
};

Watch& theWatch() {
  // Never destroyed: its thread runs until the process exits.
  static auto* watch = new Watch;
  return *watch;
}

// The loop that the calling thread runs, while it runs one of its handlers,
// and the task one of those handlers has left for the thread to run next.
struct LoopTurn {
  const std::atomic<int>& live;
  std::function<void()> next;
};
thread_local LoopTurn* turn = nullptr;

// Runs `loop` until one of its handlers leaves a task, then runs the task
// and goes back to the loop, unless the watch has given the loop to another
// thread meanwhile.
void run(Loop& loop) {
  for (;;) {
    LoopTurn mine{.live = loop.live};
    turn = &mine;
    while (!mine.next) loop.io.run_one();
    turn = nullptr;
    std::uint64_t left = ++loop.turns;
    loop.left.store(left, std::memory_order_release);
    theWatch().look();
    mine.next();
    mine.next = nullptr;  // the task's captures go before the loop's next handler
    if (!loop.left.compare_exchange_strong(left, 0, std::memory_order_acq_rel)) return;
  }
}

}  // namespace

void startTask(std::function<void()> task) {
  // A loop without other work to serve lends its thread to the task rather
  // than wake another thread for it: the task starts as soon as the handler
  // returns, on a thread that is running already. Should the task take
  // long, the watch gives the loop to another thread.
  if (turn && !turn->next && turn->live.load(std::memory_order_relaxed) <= 1) {
    turn->next = std::move(task);
    return;
  }
  pool().start(std::move(task));
}

void runLoop(asio::io_context& io, const std::atomic<int>& live) {
  auto* loop = new Loop(io, live);  // never destroyed, as the loop's threads run for ever
  theWatch().add(loop);
  pool().start([loop] { run(*loop); });
}

}  // namespace platform::dispatch
