/*
 * Blocks the calling thread until a callback fires, alternating short semaphore waits with short
 * runs of the main queue.
 */
#include "speech/wait.h"

#include <chrono>
#include <memory>
#include <semaphore>

#include "platform/dispatch/queues.h"

namespace speech {

void waitOnSemaphore(const std::function<void(std::function<void()> done)>& body) {
  using namespace std::chrono_literals;
  // Shared with `done`, which may outlive this call.
  auto signal = std::make_shared<std::counting_semaphore<>>(0);
  body([signal] { signal->release(); });
  auto& runLoop = platform::dispatch::mainQueue();
  while (!signal->try_acquire_for(50ms)) {
    // Running out of handlers stops the queue, and `run_for` returns at once while it is stopped.
    runLoop.restart();
    runLoop.run_for(50ms);
  }
}

}  // namespace speech
