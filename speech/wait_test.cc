#include "speech/wait.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <atomic>
#include <thread>

#include "platform/dispatch/queues.h"

namespace {

using speech::wait;

TEST(Wait, ReturnsWhenDoneWasCalledAtOnce) {
  int calls = 0;
  wait([&](std::function<void()> done) {
    ++calls;
    done();
  });
  EXPECT_EQ(calls, 1);
}

TEST(Wait, ReturnsWhenDoneArrivesOnAnotherThread) {
  std::atomic<bool> written = false;
  std::thread worker;
  wait([&](std::function<void()> done) {
    worker = std::thread([&written, done] {
      written = true;
      done();
    });
  });
  EXPECT_TRUE(written);
  worker.join();
}

TEST(Wait, ReturnsWhenDoneIsDeliveredThroughTheMainThreadsRunLoop) {
  std::thread::id ranOn;
  wait([&](std::function<void()> done) {
    asio::post(platform::dispatch::mainQueue(), [&ranOn, done] {
      ranOn = std::this_thread::get_id();
      done();
    });
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Wait, SurvivesDoneCalledAgainAfterItReturned) {
  std::function<void()> kept;
  wait([&](std::function<void()> done) {
    kept = done;
    done();
  });
  kept();
  // The extra signal belongs to the first wait only.
  std::thread worker;
  wait([&](std::function<void()> done) { worker = std::thread(done); });
  worker.join();
}

}  // namespace
