#include "speech/wait.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <atomic>
#include <thread>

#include "platform/dispatch/queues.h"

namespace {

using speech::waitOnSemaphore;

TEST(WaitOnSemaphore, ReturnsWhenDoneWasCalledAtOnce) {
  int calls = 0;
  waitOnSemaphore([&](std::function<void()> done) {
    ++calls;
    done();
  });
  EXPECT_EQ(calls, 1);
}

TEST(WaitOnSemaphore, ReturnsWhenDoneArrivesOnAnotherThread) {
  std::atomic<bool> written = false;
  std::thread worker;
  waitOnSemaphore([&](std::function<void()> done) {
    worker = std::thread([&written, done] {
      written = true;
      done();
    });
  });
  EXPECT_TRUE(written);
  worker.join();
}

TEST(WaitOnSemaphore, ReturnsWhenDoneIsDeliveredThroughTheMainThreadsRunLoop) {
  std::thread::id ranOn;
  waitOnSemaphore([&](std::function<void()> done) {
    asio::post(platform::dispatch::mainQueue(), [&ranOn, done] {
      ranOn = std::this_thread::get_id();
      done();
    });
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WaitOnSemaphore, SurvivesDoneCalledAgainAfterItReturned) {
  std::function<void()> kept;
  waitOnSemaphore([&](std::function<void()> done) {
    kept = done;
    done();
  });
  kept();
  // The extra signal belongs to the first wait only: the next wait returns
  // only once its own `done` came, here through the run loop, which it runs
  // only after its first wait on its semaphore timed out.
  bool ranFirst = false;
  waitOnSemaphore([&](std::function<void()> done) {
    asio::post(platform::dispatch::mainQueue(), [&ranFirst, done] {
      ranFirst = true;
      done();
    });
  });
  EXPECT_TRUE(ranFirst);
}

}  // namespace
