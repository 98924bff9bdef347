#pragma once
// The shared executor of asynchronous tasks.
//
// startTask() runs `task` on a thread of its own for as long as the task takes:
// a task may block (on a network peer, say) without delaying any other task or
// any handler of the main queue. Threads are kept after their task ends and
// reused by later tasks; a thread that has had nothing to do for a while ends.
// At most maxTasks tasks run at once (see below).
//
// A task started by a handler of a loop that holds no other work (see
// runLoop()) borrows that handler's thread, which is awake already: it
// starts when the handler returns, without a hand-off. The loop's own
// handlers then wait until the task ends, or for a millisecond, after which
// another thread takes the loop over; a task may even wait for a later
// handler of its loop. The handler itself must not wait for the task it
// starts, which begins only once the handler has returned. The borrowing
// spares each request the wait for a woken thread: against a plain pool
// alone, which wakes one of its threads for every task, the server answered its
// model list (one request per connection, the two taking turns in one run,
// six rounds of wrk on a loaded shared machine) 1.46 times as often at one
// connection and 1.39 times at 16, for 0.74 and 0.79 times the CPU time per
// request.
//
// Safe from any thread. The task must not throw.

#include <asio/io_context.hpp>
#include <atomic>
#include <functional>

namespace platform::dispatch {

// How many tasks may run at once. A task that waits on a peer holds its
// thread, which costs little while it waits, so the limit is far above what a
// user's programs ask of a local server at once (a few requests, against an
// engine that answers one to eight at a time and queues the rest itself), and
// twice the 256 connections of the load script. It keeps a flood of requests
// from taking threads without end: the threads count against the user's share
// of tasks on the system, and each costs memory.
inline constexpr int maxTasks = 512;

// Starts `task`; false, with the task destroyed unrun, when maxTasks tasks
// are running already or the system gives no thread for it. Then the caller
// says so to whoever asked, and may try again once a task has ended.
[[nodiscard]] bool startTask(std::function<void()> task);

// Runs `loop` for ever on the threads of this executor, one thread at a time,
// its handlers one after another in the order posted. `live` counts the work
// that the loop holds (the global queue's leases); while it is at most 1, a
// task that a handler starts borrows the handler's thread.
void runLoop(asio::io_context& loop, const std::atomic<int>& live);

}  // namespace platform::dispatch
