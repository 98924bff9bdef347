#include "platform/dispatch/tasks.h"

#include <pthread.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform::dispatch {
namespace {

// How long an idle thread waits for new work before it ends.
constexpr auto idleLimit = std::chrono::seconds(20);

// One thread of the executor and the slot through which a task is handed to
// it. Each idle thread sleeps on a semaphore of its own rather than all on one
// condition variable, so that a task goes straight to the thread chosen for
// it, and the giver wakes it only when it has already gone to sleep. Against
// a plain pool (one queue of tasks, one condition variable for its idle
// threads, which wakes the one that has waited longest), the pool's median
// latency at 128 connections was 1.2 to 3.4 times the server's with this one
// (2.6 ms against 1.4 ms on average; four rounds of wrk taking turns in one
// run, on a loaded shared machine), though it spent 0.85 times the CPU time
// per request.
struct Worker {
  enum Handoff { waiting, handed, sleeping };
  std::atomic<Handoff> handoff = waiting;
  // Both written by the giver before `handed` is published.
  std::function<void()> task;
  bool isTask = false;  // counted against maxTasks, unlike a loop's run
  std::binary_semaphore wake{0};
};

// The tasks running now, counted against maxTasks: from their start until
// their captures are released.
std::atomic<int> runningTasks = 0;

bool admitTask() {
  int running = runningTasks.load(std::memory_order_relaxed);
  do {
    if (running >= maxTasks) return false;
  } while (!runningTasks.compare_exchange_weak(running, running + 1, std::memory_order_relaxed));
  return true;
}

void taskEnded() { runningTasks.fetch_sub(1, std::memory_order_relaxed); }

class TaskExecutor {
 public:
  // Runs `task` (a task counted against maxTasks, or else a loop's run) on an
  // idle thread or a new one; false, with `task` destroyed unrun, when the
  // system gives no new thread.
  bool start(std::function<void()> task, bool isTask) {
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
      try {
        std::thread([this, task = std::move(task), isTask]() mutable {
          work(std::move(task), isTask);
        }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      return true;
    }
    worker->task = std::move(task);
    worker->isTask = isTask;
    if (worker->handoff.exchange(Worker::handed, std::memory_order_acq_rel) == Worker::sleeping) {
      worker->wake.release();
    }
    return true;
  }

 private:
  void work(std::function<void()> task, bool isTask) {
    // One name for every role: a thread runs loops and tasks by turns.
    pthread_setname_np(pthread_self(), "worker");
    Worker self;
    for (;;) {
      task();
      task = nullptr;  // the task's captures are released before the thread waits
      if (isTask) taskEnded();
      if (!next(self)) return;
      task = std::move(self.task);
      self.task = nullptr;
      isTask = self.isTask;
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

// How long a loop waits for a task that has taken its thread before
// another thread takes the loop over.
constexpr auto takeOverAfter = std::chrono::milliseconds(1);

using Clock = std::chrono::steady_clock;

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
  // When it was left, stored before `left`: the watch takes the loop over
  // `takeOverAfter` later.
  std::atomic<Clock::rep> leftAt = 0;
  std::uint64_t turns = 0;  // changed only by the thread that runs the loop

  // Marks the loop left, from now, at the end of turn `number`.
  void leave(std::uint64_t number) {
    leftAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    left.store(number, std::memory_order_seq_cst);
  }
};

void run(Loop& loop);

// Gives a loop whose thread has run a task for `takeOverAfter` to another
// thread. It has to look, because nothing else can tell: no thread waits on a
// lent loop's events, and a task cannot say beforehand that it will block.
// But it wakes only when there is something to look at: when a loop is left
// while it sleeps, and then at the moment the earliest left loop is due. A
// loop left later is due later, so it never needs the watch woken early.
// While loops are left again and again, as under a steady stream of requests,
// it looks once more `takeOverAfter` after the last round that saw one left,
// so that it need not be woken for each; then it sleeps until woken.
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

  // Called by a thread that has just left its loop, after its sequentially
  // consistent store of the loop's `left`.
  void look() {
    // Paired with the watch's store of `sleeping_` and its loads of `left`,
    // all sequentially consistent: either the watch sees the loop left, or
    // this sees the watch asleep and wakes it.
    if (!sleeping_.load(std::memory_order_seq_cst)) return;
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_one();
  }

 private:
  void watch() {
    std::vector<std::pair<Loop*, std::uint64_t>> taken;  // with the turn they were left at
    Clock::time_point lastRound;
    std::unique_lock lock(mutex_);
    for (;;) {
      auto now = Clock::now();
      std::optional<Clock::time_point> due;
      bool leftSinceLastRound = false;
      for (Loop* loop : loops_) {
        std::uint64_t left = loop->left.load(std::memory_order_seq_cst);
        Clock::time_point at(Clock::duration(loop->leftAt.load(std::memory_order_relaxed)));
        if (at >= lastRound) leftSinceLastRound = true;
        if (left == 0) continue;
        if (at + takeOverAfter > now) {
          due = std::min(due.value_or(at + takeOverAfter), at + takeOverAfter);
        } else if (loop->left.compare_exchange_strong(left, 0, std::memory_order_acq_rel)) {
          taken.emplace_back(loop, left);
        }
      }
      if (!taken.empty()) {
        lock.unlock();
        for (auto [loop, left] : taken) {
          if (executor().start([loop] { run(*loop); }, false)) continue;
          // Without a thread for it, the loop counts as left again, from
          // now: the thread that left it may take it back, or the watch
          // tries again when it is next due.
          loop->leave(left);
        }
        taken.clear();
        lock.lock();
      } else if (due || leftSinceLastRound) {
        // Loops left meanwhile are due later still: they need no word.
        wake_.wait_until(lock, due.value_or(now + takeOverAfter));
      } else {
        // Set before the loops are looked at again: a loop left after that
        // sees it.
        sleeping_.store(true, std::memory_order_seq_cst);
        if (!anyLeft()) wake_.wait(lock, [this] { return woken_; });
        sleeping_.store(false, std::memory_order_relaxed);
      }
      woken_ = false;
      lastRound = now;
    }
  }

  bool anyLeft() const {
    return std::any_of(loops_.begin(), loops_.end(),
                       [](const Loop* loop) { return loop->left.load(std::memory_order_seq_cst); });
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Loop*> loops_;
  std::atomic<bool> sleeping_ = false;  // waiting with no loop left to look at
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
    loop.leave(left);
    theWatch().look();
    mine.next();
    mine.next = nullptr;  // the task's captures go before the loop's next handler
    taskEnded();
    if (!loop.left.compare_exchange_strong(left, 0, std::memory_order_acq_rel)) return;
  }
}

}  // namespace

bool startTask(std::function<void()> task) {
  if (!admitTask()) return false;
  // A loop without other work to serve lends its thread to the task rather
  // than wake another thread for it: the task starts as soon as the handler
  // returns, on a thread that is running already. Should the task take
  // long, the watch gives the loop to another thread.
  if (turn && !turn->next && turn->live.load(std::memory_order_relaxed) <= 1) {
    turn->next = std::move(task);
    return true;
  }
  if (executor().start(std::move(task), true)) return true;
  taskEnded();
  return false;
}

void runLoop(asio::io_context& io, const std::atomic<int>& live) {
  auto* loop = new Loop(io, live);  // never destroyed, as the loop's threads run for ever
  theWatch().add(loop);
  if (executor().start([loop] { run(*loop); }, false)) return;
  // No thread for it yet: the loop counts as left, and the watch gives it one.
  loop->leave(++loop->turns);
  theWatch().look();
}

}  // namespace platform::dispatch
