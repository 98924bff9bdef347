#include "personal_data/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace personal_data {
namespace {

// Runs `body` with standard output sent into a pipe and returns what it wrote.
template <typename Body>
std::string capturedOutput(Body body) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  int saved = dup(1);
  dup2(pipeFds[1], 1);
  body();
  dup2(saved, 1);
  close(saved);
  close(pipeFds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  return out;
}

TEST(Emit, WritesSortedCompactJsonOrBracesWhenItCannot) {
  platform::json::Value value = {{"z", "a/b"}, {"a", true}, {"m", {"x", "y"}}};
  EXPECT_EQ(capturedOutput([&] { emit(value); }),
            "{\"a\":true,\"m\":[\"x\",\"y\"],\"z\":\"a\\/b\"}\n");
  platform::json::Value invalid = {{"text", std::string("\xFF\xFE")}};
  EXPECT_EQ(capturedOutput([&] { emit(invalid); }), "{}\n");
}

TEST(Wait, ReturnsOnceDoneIsCalled) {
  int bodies = 0;
  // Called synchronously inside the body.
  wait([&](std::function<void()> done) {
    ++bodies;
    done();
  });
  // Called from another thread, possibly after the body has returned.
  std::thread other;
  wait([&](std::function<void()> done) {
    ++bodies;
    other = std::thread([done] { done(); });
  });
  other.join();
  EXPECT_EQ(bodies, 2);
}

}  // namespace
}  // namespace personal_data
