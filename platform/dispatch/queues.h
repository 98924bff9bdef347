#pragma once
// The two queues every handler of the model server runs on.
//
// The main queue is serial: its handlers run one after another on the thread
// that calls dispatchMain() (the main thread). The global queue is concurrent:
// handlers posted through different executors that it hands out run at the
// same time, on a thread for each processor the process may use; everything
// posted through one executor runs one handler at a time, in the order posted,
// on one thread at a time (a task may borrow the thread, see tasks.h).
//
// Both live for the whole process and are never destroyed, so handlers may be
// posted to them from any thread at any time, also while the process exits.

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <atomic>

namespace platform::dispatch {

asio::io_context& mainQueue();

// A loop of the global queue held for work that lasts, such as a connection.
// leaseGlobalLoop() gives the loop with the fewest live leases, the first of
// those with as few: light load stays on a few threads, whose processors are
// still awake when the next work comes, and heavy load spreads over all of
// them. The work counts as live until the lease is destroyed. Safe from any
// thread.
class LoopLease {
 public:
  LoopLease(LoopLease&& other) noexcept;
  LoopLease& operator=(LoopLease&&) = delete;
  ~LoopLease();

  // Runs what is posted through it on the loop, one handler at a time, in order.
  const asio::any_io_executor& executor() const { return executor_; }

 private:
  friend LoopLease leaseGlobalLoop();
  LoopLease(asio::any_io_executor executor, std::atomic<int>* live);

  asio::any_io_executor executor_;
  std::atomic<int>* live_;  // the loop's count of live leases; null once moved from
};

LoopLease leaseGlobalLoop();

// The loop of the global queue that leaseGlobalLoop() gives first while the
// load is light. Work that hands its result to a lease, such as accepting
// connections, runs there so that an idle process wakes one thread for it,
// not two.
asio::io_context& firstGlobalLoop();

// Runs the main queue on the calling thread for ever. The process ends only by
// exiting from inside a handler.
[[noreturn]] void dispatchMain();

// Runs the main queue on the calling thread until a handler calls
// stopMain(), then returns; handlers still queued stay queued.
void runMainUntilStopped();
void stopMain();

}  // namespace platform::dispatch
