#include "platform/dispatch/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform::dispatch {
namespace {

TEST(ParallelFor, EveryIndexOnceOnAtMostTheThreadsAsked) {
  struct Case {
    std::size_t count, threads;
  } cases[] = {
      {0, 4},     // nothing to do
      {1, 4},     // fewer indices than threads
      {1000, 1},  // the calling thread alone
      {1000, 0},  // still the calling thread
      {1000, 8},
  };
  for (const auto& c : cases) {
    std::vector<std::atomic<int>> runs(c.count);
    std::mutex mutex;
    std::set<std::size_t> numbers;
    std::set<std::thread::id> threads;
    parallelFor(c.count, c.threads, [&](std::size_t thread) -> IndexWork {
      {
        std::lock_guard lock(mutex);
        numbers.insert(thread);
      }
      return [&](std::size_t i) {
        ++runs[i];
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        return true;
      };
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << c.count << " " << i;
    EXPECT_TRUE(numbers.contains(0)) << c.count;
    EXPECT_LE(threads.size(), std::max<std::size_t>(1, c.threads)) << c.count;
    for (std::size_t n : numbers) EXPECT_LT(n, std::max<std::size_t>(1, c.threads)) << c.count;
  }
}

TEST(ParallelFor, AThreadWithoutWorkLeavesItsShareToTheOthers) {
  constexpr std::size_t count = 500;
  std::vector<std::atomic<int>> runs(count);
  parallelFor(count, 4, [&](std::size_t thread) -> IndexWork {
    if (thread != 2) return nullptr;  // only one helper serves, not the caller
    return [&](std::size_t i) {
      ++runs[i];
      return true;
    };
  });
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
}

TEST(ParallelFor, AFailureStopsTheIndicesAboveIt) {
  constexpr std::size_t count = 10000, failing = 100;
  std::vector<std::atomic<int>> runs(count);
  parallelFor(count, 4, [&](std::size_t) -> IndexWork {
    return [&](std::size_t i) {
      ++runs[i];
      return i != failing;
    };
  });
  // Those below the failure were handed out before it, so every one was done.
  for (std::size_t i = 0; i <= failing; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  std::size_t after = 0;
  for (std::size_t i = failing + 1; i < count; ++i) after += runs[i].load();
  EXPECT_LT(after, count - failing - 1);
}

TEST(UsableCores, FollowsTheAffinityMask) {
  // On a thread of its own, so that narrowing the mask leaves the test's other threads alone.
  std::size_t narrowed = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    ASSERT_EQ(sched_getaffinity(0, sizeof one, &one), 0);
    int first = 0;
    while (!CPU_ISSET(first, &one)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    narrowed = usableCores();
  }).join();
  EXPECT_EQ(narrowed, 1u);
  EXPECT_GE(usableCores(), 1u);
}

}  // namespace
}  // namespace platform::dispatch
