/*
 * Tells the global queue's loops apart by the thread that runs a handler posted through each
 * lease. Lease counts are shared by the whole process, so the tests need no other lease to be
 * live.
 */
#include "platform/dispatch/queues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/post.hpp>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "platform/dispatch/parallel.h"

namespace platform::dispatch {
namespace {

// Blocks until the handler has run, so calling it on the lease's own loop would deadlock.
std::thread::id threadOf(const LoopLease& lease) {
  std::promise<std::thread::id> ran;
  asio::post(lease.executor(), [&] { ran.set_value(std::this_thread::get_id()); });
  return ran.get_future().get();
}

TEST(GlobalQueue, LeasesFillEveryLoopBeforeAnyHoldsTwo) {
  // The global queue's loop count.
  const std::size_t loops = std::max<std::size_t>(2, usableCores());
  // Holding the leases keeps each chosen loop's count at 1, which sends the next lease to a loop
  // at 0.
  std::vector<LoopLease> held;
  std::set<std::thread::id> threads;
  for (std::size_t i = 0; i < loops; ++i) {
    held.push_back(leaseGlobalLoop());
    threads.insert(threadOf(held.back()));
  }
  EXPECT_EQ(threads.size(), loops);
  auto extra = leaseGlobalLoop();
  EXPECT_TRUE(threads.contains(threadOf(extra)));
}

TEST(GlobalQueue, LightLoadStaysOnOneLoop) {
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    auto lease = leaseGlobalLoop();  // released before the next is taken
    threads.insert(threadOf(lease));
  }
  EXPECT_EQ(threads.size(), 1u);
  // Also beside one lease that is held throughout: the next loop, every time.
  auto held = leaseGlobalLoop();
  auto heldThread = threadOf(held);
  std::set<std::thread::id> others;
  for (int i = 0; i < 20; ++i) {
    // The counts are 1, 0, ... here, so the second loop is picked each time.
    auto lease = leaseGlobalLoop();
    others.insert(threadOf(lease));
  }
  EXPECT_EQ(others.size(), 1u);
  EXPECT_FALSE(others.contains(heldThread));
}

}  // namespace
}  // namespace platform::dispatch
