#include "platform/dispatch/tasks.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "platform/dispatch/queues.h"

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
      ASSERT_TRUE(startTask([gates] {
        gates->allBlocked.count_down();
        gates->release.wait();
      }));
    }
    // Every blocker holds a thread of its own, or this would wait for ever.
    gates->allBlocked.wait();
    auto ran = gates->ran.get_future();
    ASSERT_TRUE(startTask([gates] { gates->ran.set_value(); }));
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
    // Started faster than threads end, they may reach the limit for a moment.
    while (!startTask([counts, i] {
      ++counts->runs[i];
      counts->done.count_down();
    })) {
      std::this_thread::yield();
    }
  }
  counts->done.wait();
  for (int i = 0; i < tasks; ++i) EXPECT_EQ(counts->runs[i].load(), 1) << i;
}

// Beyond maxTasks running tasks a start is refused, also from a loop's
// handler, and the refused task is dropped unrun; once tasks end, starts are
// taken again.
TEST(Tasks, BeyondTheLimitAStartIsRefusedUntilATaskEnds) {
  auto gates = std::make_shared<Gates>(maxTasks);
  for (int i = 0; i < maxTasks; ++i) {
    ASSERT_TRUE(startTask([gates] {
      gates->allBlocked.count_down();
      gates->release.wait();
    })) << i;
  }
  gates->allBlocked.wait();

  // What a refused task holds, which must be let go at once, unrun.
  struct Outcome {
    std::atomic<int> ran = 0;
    std::atomic<int> dropped = 0;
  };
  struct Held {
    std::shared_ptr<Outcome> outcome;
    ~Held() { ++outcome->dropped; }
  };
  auto outcome = std::make_shared<Outcome>();
  auto refusedTask = [outcome] {
    return [held = std::make_shared<Held>(outcome)] { ++held->outcome->ran; };
  };
  EXPECT_FALSE(startTask(refusedTask()));
  auto lease = std::make_shared<LoopLease>(leaseGlobalLoop());
  std::promise<bool> fromLoop;
  asio::post(lease->executor(), [&] {
    // A separate statement: the refused task goes with the call's argument,
    // at the end of the statement that makes the call.
    bool started = startTask(refusedTask());
    fromLoop.set_value(started);
  });
  EXPECT_FALSE(fromLoop.get_future().get());
  EXPECT_EQ(outcome->dropped.load(), 2);

  gates->release.count_down();
  // The blockers end on their own threads, at their own pace: the first
  // start that finds one ended is taken.
  auto ran = std::make_shared<std::promise<void>>();
  while (!startTask([ran] { ran->set_value(); })) std::this_thread::yield();
  EXPECT_EQ(ran->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(outcome->ran.load(), 0);
}

// A task started by a handler of the global queue may take that handler's
// thread; the loop must still go on, one handler at a time and in order,
// also while the task waits for a later handler of the same loop.
TEST(Tasks, ATaskStartedOnALoopNeverStallsIt) {
  constexpr int handlers = 200;
  constexpr int every = 10;    // every tenth handler starts a task
  constexpr int waitsFor = 5;  // which waits for the handler five later
  struct Run {
    std::atomic<bool> inside = false;
    std::atomic<int> overlaps = 0;
    std::vector<int> order;  // touched by the handlers only
    std::promise<void> reached[handlers];
    std::latch tasksDone{handlers / every};
    std::promise<std::vector<int>> finished;
  };
  auto run = std::make_shared<Run>();
  auto lease = std::make_shared<LoopLease>(leaseGlobalLoop());
  for (int i = 0; i < handlers; ++i) {
    asio::post(lease->executor(), [run, i] {
      if (run->inside.exchange(true)) ++run->overlaps;
      run->order.push_back(i);
      run->reached[i].set_value();
      if (i % every == 0) {
        std::shared_future later = run->reached[i + waitsFor].get_future();
        EXPECT_TRUE(startTask([run, later] {
          later.wait();
          run->tasksDone.count_down();
        }));
      }
      if (i == handlers - 1) run->finished.set_value(run->order);
      run->inside = false;
    });
  }
  auto order = run->finished.get_future();
  ASSERT_EQ(order.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  std::vector<int> expected(handlers);
  for (int i = 0; i < handlers; ++i) expected[i] = i;
  EXPECT_EQ(order.get(), expected);
  EXPECT_EQ(run->overlaps, 0);
  run->tasksDone.wait();
}

// The watch, woken when one loop is left, waits for that loop's moment
// only; a loop left after it is due later and is still taken over, also
// when the first loop's task has come back by then.
TEST(Tasks, ALoopLeftWhileTheWatchWaitsForAnotherIsStillTakenOver) {
  auto first = std::make_shared<LoopLease>(leaseGlobalLoop());
  auto second = std::make_shared<LoopLease>(leaseGlobalLoop());
  struct Run {
    std::promise<void> secondStarted;
    std::promise<void> later;  // set by a handler of the second loop
    std::promise<void> done;
  };
  auto run = std::make_shared<Run>();
  std::shared_future secondStarted = run->secondStarted.get_future().share();
  std::shared_future later = run->later.get_future().share();
  asio::post(first->executor(), [secondStarted] {
    EXPECT_TRUE(startTask([secondStarted] { secondStarted.wait(); }));
  });
  asio::post(second->executor(), [run, later] {
    EXPECT_TRUE(startTask([run, later] {
      run->secondStarted.set_value();
      later.wait();
      run->done.set_value();
    }));
  });
  asio::post(second->executor(), [run] { run->later.set_value(); });
  EXPECT_EQ(run->done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

}  // namespace
}  // namespace platform::dispatch
