#include "platform/dispatch/queues.h"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <thread>

namespace platform::dispatch {

asio::io_context& mainQueue() {
  // Never destroyed: handlers may still be posted while the process exits.
  static auto* queue = new asio::io_context(1);
  return *queue;
}

asio::thread_pool& globalQueue() {
  // Connection handlers only move bytes and never block, so a few threads per
  // core keep every core busy without over-subscribing.
  static auto* pool = new asio::thread_pool(std::max(4u, std::thread::hardware_concurrency()));
  return *pool;
}

void dispatchMain() {
  auto work = asio::make_work_guard(mainQueue());
  for (;;) mainQueue().run();
}

}  // namespace platform::dispatch
