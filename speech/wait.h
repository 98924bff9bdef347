#pragma once

#include <functional>

namespace speech {

// Calls `body` with `done` and returns only once `done` has been called: at
// once when `body` called it, otherwise after a wait of 0.05 seconds on a
// semaphore that `done` signals, alternating with 0.05-second runs of the main
// thread's run loop (the main queue), for as long as it takes. (The personal
// data tool instead polls a flag between runs of its run loop; a signal from
// another thread ends this wait without waiting for a run to end.) `done` may be
// called on any thread, or from a handler on the main queue; calls after the
// first do nothing harmful, even after wait() has returned. Call it on the main thread.
void waitOnSemaphore(const std::function<void(std::function<void()> done)>& body);

}  // namespace speech
