#pragma once
// The blocking step for a platform call that answers through a callback.

#include <functional>

namespace personal_data {

// Calls `body` with `done` and returns once `done` has been called, on any
// thread, even before `body` returns. `done` may be kept and called after
// this has returned; calls after the first change nothing. There is no time
// limit.
//
// The platform's permission requests call `done` before they return, so the
// tool never waits here today: the wait is for a request answered later, on a
// thread of its own. The calling thread only blocks meanwhile; it runs no
// main loop, since nothing the tool waits for is delivered through one.
void blockUntilDone(const std::function<void(std::function<void()> done)>& body);

}  // namespace personal_data
