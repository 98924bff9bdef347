#pragma once
// The shared executor of asynchronous tasks.
//
// startTask() runs `task` on a thread of a pool for as long as the task takes:
// a task may block (on a network peer, say) without delaying any other task or
// any handler of the queues, because a task that finds no idle thread gets a
// new one. Threads are kept after their task ends and reused by later tasks; a
// thread that has had nothing to do for a while ends. There is no limit on the
// number of tasks running at once.
//
// Safe from any thread, also from a handler of a queue; the handler may return
// before the task has started. The task must not throw.

#include <functional>

namespace platform::dispatch {

void startTask(std::function<void()> task);

}  // namespace platform::dispatch
