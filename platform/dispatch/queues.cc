#include "platform/dispatch/queues.h"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dispatch/parallel.h"
#include "platform/dispatch/tasks.h"

namespace platform::dispatch {

asio::io_context& mainQueue() {
  // Never destroyed: handlers may still be posted while the process exits.
  static auto* queue = new asio::io_context(1);
  return *queue;
}

namespace {

// One event loop per running thread rather than one loop shared by all
// threads: the threads of a shared loop contend for its lock on every
// handler, which costs more than the handlers themselves. Connection handlers
// only move bytes and never block, so one loop per usable core keeps every
// core busy. The loops run on the task executor's threads (see runLoop()), so
// that a task can take over the thread that read its request.
class GlobalQueue {
 public:
  GlobalQueue() {
    std::size_t count = std::max<std::size_t>(2, usableCores());
    for (std::size_t i = 0; i < count; ++i) {
      auto& slot = *slots_.emplace_back(std::make_unique<Slot>());
      // Makes the loop's event machinery (and its descriptors) now rather than
      // with its first connection, so that the process's descriptors do not
      // grow with the load.
      asio::steady_timer warm(slot.loop);
      runLoop(slot.loop, slot.live);
    }
  }

  asio::io_context& first() { return slots_.front()->loop; }

  // The first loop with the fewest live leases. Two callers at once may pick
  // the same loop; the spread only evens out a little later.
  std::pair<asio::any_io_executor, std::atomic<int>*> leastLeased() {
    Slot* best = slots_.front().get();
    int fewest = best->live.load(std::memory_order_relaxed);
    for (std::size_t i = 1; i < slots_.size() && fewest > 0; ++i) {
      int live = slots_[i]->live.load(std::memory_order_relaxed);
      if (live < fewest) {
        best = slots_[i].get();
        fewest = live;
      }
    }
    best->live.fetch_add(1, std::memory_order_relaxed);
    return {best->loop.get_executor(), &best->live};
  }

 private:
  struct Slot {
    asio::io_context loop{1};
    std::atomic<int> live = 0;  // the leases held on the loop
  };
  std::vector<std::unique_ptr<Slot>> slots_;
};

GlobalQueue& theGlobalQueue() {
  // Never destroyed: its threads run until the process exits.
  static auto* queue = new GlobalQueue;
  return *queue;
}

}  // namespace

LoopLease::LoopLease(asio::any_io_executor executor, std::atomic<int>* live)
    : executor_(std::move(executor)), live_(live) {}

LoopLease::LoopLease(LoopLease&& other) noexcept
    : executor_(std::move(other.executor_)), live_(std::exchange(other.live_, nullptr)) {}

LoopLease::~LoopLease() {
  if (live_) live_->fetch_sub(1, std::memory_order_relaxed);
}

asio::io_context& firstGlobalLoop() { return theGlobalQueue().first(); }

LoopLease leaseGlobalLoop() {
  auto [executor, live] = theGlobalQueue().leastLeased();
  return LoopLease(std::move(executor), live);
}

void dispatchMain() {
  auto work = asio::make_work_guard(mainQueue());
  for (;;) mainQueue().run();
}

void runMainUntilStopped() {
  auto work = asio::make_work_guard(mainQueue());
  mainQueue().run();
}

void stopMain() { mainQueue().stop(); }

}  // namespace platform::dispatch
