#include "platform/testing/loopback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace testing_support {
namespace {

// A reserved port refuses connections, and says so through errno, until it
// listens; then a connection reaches it from a port of its own.
TEST(Loopback, AReservedPortRefusesUntilItListens) {
  ReservedPort reserved;
  ASSERT_NE(reserved.port(), 0);
  EXPECT_EQ(reserved.text(), std::to_string(reserved.port()));
  errno = 0;
  EXPECT_EQ(connectLoopback(reserved.port()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);

  reserved.listen();
  int fd = connectLoopback(reserved.port());
  ASSERT_GE(fd, 0);
  EXPECT_NE(boundPort(fd), 0);
  EXPECT_NE(boundPort(fd), reserved.port());
  ::close(fd);
}

}  // namespace
}  // namespace testing_support
