#include "personal_data/wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace personal_data {
namespace {

TEST(BlockUntilDone, ReturnsOnceDoneIsCalled) {
  int bodies = 0;
  // Called synchronously inside the body.
  blockUntilDone([&](std::function<void()> done) {
    ++bodies;
    done();
  });
  // Called from another thread, possibly after the body has returned.
  std::thread other;
  blockUntilDone([&](std::function<void()> done) {
    ++bodies;
    other = std::thread([done] { done(); });
  });
  other.join();
  EXPECT_EQ(bodies, 2);
}

}  // namespace
}  // namespace personal_data
