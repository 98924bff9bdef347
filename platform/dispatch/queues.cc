#include "platform/dispatch/queues.h"

#include <pthread.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace platform::dispatch {

asio::io_context& mainQueue() {
  // Never destroyed: handlers may still be posted while the process exits.
  static auto* queue = new asio::io_context(1);
  return *queue;
}

namespace {

// One event loop per thread rather than one loop shared by all threads: the
// threads of a shared loop contend for its lock on every handler, which costs
// more than the handlers themselves. Connection handlers only move bytes and
// never block, so one thread per core keeps every core busy.
class GlobalQueue {
 public:
  GlobalQueue() {
    unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      auto& loop = *loops_.emplace_back(std::make_unique<asio::io_context>(1));
      // Makes the loop's event machinery (and its descriptors) now rather than
      // with its first connection, so that the process's descriptors do not
      // grow with the load.
      asio::steady_timer warm(loop);
      std::thread([&loop] {
        pthread_setname_np(pthread_self(), "loop");
        auto work = asio::make_work_guard(loop);
        for (;;) loop.run();
      }).detach();
    }
  }

  asio::any_io_executor next() {
    return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->get_executor();
  }

 private:
  std::vector<std::unique_ptr<asio::io_context>> loops_;
  std::atomic<std::size_t> next_ = 0;
};

}  // namespace

asio::any_io_executor globalQueue() {
  // Never destroyed: its threads run until the process exits.
  static auto* queue = new GlobalQueue;
  return queue->next();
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
