#include "platform/transport/listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <vector>

namespace platform::transport {
namespace {

int connectTo(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // Completed by the kernel from the backlog, before anything accepts.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Running out of descriptors is transient: the listener waits, takes the
// waiting connection once descriptors are free again, and never reports a
// failure.
TEST(Listener, WaitsOutRunningOutOfDescriptors) {
  asio::io_context queue;  // outlives the listener, whose acceptor and timer live on it
  auto created = Listener::create({.host = "127.0.0.1", .port = 0});
  ASSERT_TRUE(created) << created.error();
  auto& listener = **created;
  int accepted = 0;
  int failures = 0;
  listener.setNewConnectionHandler([&](std::shared_ptr<Connection>) { ++accepted; });
  listener.setStateHandler([&](ListenerState state, const std::string&) {
    if (state == ListenerState::failed) ++failures;
  });
  // The event loop makes its own descriptors and runs once before any are
  // short (the sanitizer's type checks, too, need a descriptor the first time).
  asio::steady_timer warm(queue, std::chrono::milliseconds(0));
  warm.async_wait([](const std::error_code&) {});
  queue.run_one();
  queue.restart();  // out of work, the loop counts as stopped
  listener.start(queue);
  int client = connectTo(listener.port());
  ASSERT_GE(client, 0);

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(client)) >= 0 && fillers.size() < 1u << 20;) fillers.push_back(fd);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(fillers.empty() ? client + 1 : fillers.back() + 1);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  ASSERT_LT(::dup(client), 0);
  ASSERT_EQ(errno, EMFILE);

  // The listener's first step: ready, then an accept that finds no descriptor.
  queue.run_one();
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(failures, 0);

  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  while (accepted == 0 && failures == 0) queue.run_one();
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(failures, 0);
  ::close(client);
}

}  // namespace
}  // namespace platform::transport
