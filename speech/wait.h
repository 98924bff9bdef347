#pragma once

#include <functional>

namespace speech {

// Calls `body` with `done` and returns only once `done` has been called: at
// once when `body` called it. Otherwise it waits up to 0.05 seconds at a time
// on a semaphore that `done` signals, and between those waits runs what is
// queued on the main thread's run loop (the main queue): for at most 0.05
// seconds, and no longer than the queue holds handlers, so that a `done`
// posted there is delivered too. `done` may be called on any thread, or from a
// handler on the main queue; calls after the first do nothing harmful, even
// after waitOnSemaphore has returned, and never end a later wait. Call it on
// the main thread.
void waitOnSemaphore(const std::function<void(std::function<void()> done)>& body);

}  // namespace speech
