#include "platform/transport/listener.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/loopback.h"

namespace platform::transport {
namespace {

// A connection is completed by the kernel from the backlog, before anything accepts.
using testing_support::connectLoopback;

// The current system call of each of the listener's accepting threads, read
// afresh on each call through descriptors opened beforehand, so that it also
// works while no descriptor is to be had.
class AcceptingThreads {
 public:
  AcceptingThreads() {
    DIR* tasks = ::opendir("/proc/self/task");
    while (auto* entry = ::readdir(tasks)) {
      std::string task = std::string("/proc/self/task/") + entry->d_name;
      std::ifstream comm(task + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "accept") {
        calls_.push_back(::open((task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC));
      }
    }
    ::closedir(tasks);
  }
  ~AcceptingThreads() {
    for (int fd : calls_) ::close(fd);
  }
  std::size_t count() const { return calls_.size(); }
  bool anyIn(long call) const {
    for (int fd : calls_) {
      char text[32] = {};
      if (::pread(fd, text, sizeof text - 1, 0) > 0 && std::atol(text) == call) return true;
    }
    return false;
  }

 private:
  std::vector<int> calls_;
};

// The listening socket of `port` among this process's descriptors.
int listeningSocket(std::uint16_t port) {
  for (int fd = 0; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        testing_support::boundPort(fd) == port) {
      return fd;
    }
  }
  return -1;
}

struct Events {
  int ready = 0;
  int accepted = 0;
  int acceptedBeforeReady = 0;
  std::vector<std::string> failures;
};

void observe(Listener& listener, Events& events) {
  listener.setNewConnectionHandler([&](std::shared_ptr<Connection>) {
    ++events.accepted;
    if (events.ready == 0) ++events.acceptedBeforeReady;
  });
  listener.setStateHandler([&](ListenerState state, const std::string& error) {
    if (state == ListenerState::ready) ++events.ready;
    if (state == ListenerState::failed) events.failures.push_back(error);
  });
}

// Running out of descriptors is transient: the listener waits, takes the
// waiting connection once descriptors are free again, and never reports a
// failure.
TEST(Listener, WaitsOutRunningOutOfDescriptors) {
  asio::io_context queue;  // outlives the listener, whose batches are posted to it
  auto created = Listener::create({.host = "127.0.0.1", .port = 0});
  ASSERT_TRUE(created) << created.error();
  auto& listener = **created;
  Events events;
  observe(listener, events);
  // The event loop makes its own descriptors and runs once before any are
  // short (the sanitizer's type checks, too, need a descriptor the first time).
  asio::steady_timer warm(queue, std::chrono::milliseconds(0));
  warm.async_wait([](const std::error_code&) {});
  queue.run_one();
  queue.restart();  // out of work, the loop counts as stopped
  // The sanitizer checks each dynamic type once, and needs a descriptor for
  // it; the queue's acceptor will describe the shortage as an error code.
  std::error_code shortage(EMFILE, std::system_category());
  EXPECT_FALSE(shortage.message().empty());
  EXPECT_FALSE(shortage == asio::error::operation_aborted);
  listener.start(queue);
  queue.run_one();
  EXPECT_EQ(events.ready, 1);
  AcceptingThreads threads;
  ASSERT_GT(threads.count(), 0u);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

  // A thread that finds no descriptor for the connection waits before it tries again.
  ASSERT_EQ(connectLoopback(listener.port(), client), client);
  while (!threads.anyIn(SYS_clock_nanosleep)) std::this_thread::yield();
  // So does the queue's own acceptor: the waiting connection keeps the socket
  // readable, and trying again at once would run it for ever.
  std::size_t handled = 0;
  for (int i = 0; i < 1000; ++i) handled += queue.poll_one();
  EXPECT_EQ(events.accepted, 0);
  EXPECT_TRUE(events.failures.empty());

  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_LT(handled, 100u);  // checked with descriptors to spare for its message
  while (events.accepted == 0 && events.failures.empty()) queue.run_one();
  EXPECT_EQ(events.accepted, 1);
  EXPECT_TRUE(events.failures.empty());
  ::close(client);
}

// Connections arriving at once from many clients, taken by several threads,
// each reach the queue once, all after `ready`.
TEST(Listener, EveryConnectionOfAFloodArrivesOnceAfterReady) {
  asio::io_context queue;
  auto created = Listener::create({.host = "127.0.0.1", .port = 0});
  ASSERT_TRUE(created) << created.error();
  auto& listener = **created;
  Events events;
  observe(listener, events);
  listener.start(queue);
  constexpr int clients = 8;
  constexpr int perClient = 50;
  std::vector<std::thread> connecting;
  std::vector<std::vector<int>> sockets(clients);
  for (int c = 0; c < clients; ++c) {
    connecting.emplace_back([&, c] {
      for (int i = 0; i < perClient; ++i) sockets[c].push_back(connectLoopback(listener.port()));
    });
  }
  for (auto& thread : connecting) thread.join();
  while (events.accepted < clients * perClient && events.failures.empty()) queue.run_one();
  // Nothing more is waiting: one more connection is the next to arrive.
  int last = connectLoopback(listener.port());
  while (events.accepted < clients * perClient + 1 && events.failures.empty()) queue.run_one();
  EXPECT_EQ(events.accepted, clients * perClient + 1);
  EXPECT_EQ(events.ready, 1);
  EXPECT_EQ(events.acceptedBeforeReady, 0);
  EXPECT_TRUE(events.failures.empty());
  for (auto& list : sockets) {
    for (int fd : list) {
      EXPECT_GE(fd, 0);
      ::close(fd);
    }
  }
  ::close(last);
}

// A listening socket that can no longer accept is reported once as failed,
// however many threads find it broken.
TEST(Listener, ReportsBrokenAcceptingOnce) {
  asio::io_context queue;
  Events events;
  {
    auto created = Listener::create({.host = "127.0.0.1", .port = 0});
    ASSERT_TRUE(created) << created.error();
    auto& listener = **created;
    observe(listener, events);
    listener.start(queue);
    int listening = listeningSocket(listener.port());
    ASSERT_GE(listening, 0);
    // Stops listening: every waiting thread is woken and accept fails with EINVAL.
    ASSERT_EQ(::shutdown(listening, SHUT_RDWR), 0);
    while (events.failures.empty()) queue.run_one();
  }
  // The listener's threads have ended; whatever they posted has run.
  queue.restart();
  queue.poll();
  EXPECT_EQ(events.ready, 1);
  ASSERT_EQ(events.failures.size(), 1u);
  EXPECT_EQ(events.failures[0], std::error_code(EINVAL, std::system_category()).message());
}

}  // namespace
}  // namespace platform::transport
