#include "platform/dispatch/tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>

namespace platform::dispatch {
namespace {

TEST(Tasks, ABlockedTaskDelaysNoOtherTask) {
  constexpr int blockers = 8;
  std::latch release(1);
  std::latch allBlocked(blockers);
  for (int i = 0; i < blockers; ++i) {
    startTask([&] {
      allBlocked.count_down();
      release.wait();
    });
  }
  allBlocked.wait();  // every blocker holds a thread of its own
  std::promise<void> ran;
  startTask([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  release.count_down();
}

TEST(Tasks, ThreadsAreReusedOnceTheirTasksEnd) {
  for (int round = 0; round < 50; ++round) {
    std::promise<void> ran;
    startTask([&] { ran.set_value(); });
    ran.get_future().wait();
  }
  // Strictly sequential tasks never need more than the threads made so far
  // plus the one that may still be finishing.
  auto before = taskThreadCount();
  for (int round = 0; round < 50; ++round) {
    std::promise<void> ran;
    startTask([&] { ran.set_value(); });
    ran.get_future().wait();
  }
  EXPECT_LE(taskThreadCount(), before + 1);
}

}  // namespace
}  // namespace platform::dispatch
