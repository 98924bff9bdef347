#include "platform/dispatch/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>

namespace platform::dispatch {
namespace {

// Tasks outlive the test body, so everything they touch is shared with them.
struct Gates {
  explicit Gates(std::ptrdiff_t blockers) : allBlocked(blockers) {}
  std::latch release{1};
  std::latch allBlocked;
  std::promise<void> ran;
};

TEST(Tasks, ABlockedTaskDelaysNoOtherTask) {
  constexpr int blockers = 8;
  for (int round = 0; round < 20; ++round) {  // also with the threads of earlier rounds idle
    auto gates = std::make_shared<Gates>(blockers);
    for (int i = 0; i < blockers; ++i) {
      startTask([gates] {
        gates->allBlocked.count_down();
        gates->release.wait();
      });
    }
    // Every blocker holds a thread of its own, or this would wait for ever.
    gates->allBlocked.wait();
    auto ran = gates->ran.get_future();
    startTask([gates] { gates->ran.set_value(); });
    EXPECT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready) << round;
    gates->release.count_down();
  }
}

TEST(Tasks, EveryTaskRunsOnce) {
  constexpr int tasks = 1000;
  struct Counts {
    std::atomic<int> runs[tasks] = {};
    std::latch done{tasks};
  };
  auto counts = std::make_shared<Counts>();
  for (int i = 0; i < tasks; ++i) {
    startTask([counts, i] {
      ++counts->runs[i];
      counts->done.count_down();
    });
  }
  counts->done.wait();
  for (int i = 0; i < tasks; ++i) EXPECT_EQ(counts->runs[i].load(), 1) << i;
}

}  // namespace
}  // namespace platform::dispatch
