#include "platform/transport/connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <latch>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/queues.h"
#include "platform/testing/loopback.h"
#include "platform/transport/listener.h"

namespace platform::transport {
namespace {

// A listener on a port of the system's choice, accepting on a queue of its
// own; each connection is given to `beforeStart` (which installs its state
// handler, as a connection allows only before its start), started on the
// global queue and handed to `onAccept`.
class Server {
 public:
  using Accepted = std::function<void(std::shared_ptr<Connection>)>;
  explicit Server(Accepted onAccept,
                  asio::any_io_executor loop = dispatch::leaseGlobalLoop().executor(),
                  Accepted beforeStart = nullptr) {
    auto created =
        Listener::create({.host = "127.0.0.1", .port = 0, .allowLocalEndpointReuse = true});
    if (!created) throw std::runtime_error(created.error());
    listener_ = std::move(*created);
    listener_->setNewConnectionHandler(
        [onAccept, loop, beforeStart](std::shared_ptr<Connection> c) {
          if (beforeStart) beforeStart(c);
          c->start(loop);
          onAccept(std::move(c));
        });
    listener_->start(queue_);
    thread_ = std::thread([this] { queue_.run(); });
  }
  ~Server() {
    work_.reset();
    queue_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return listener_->port(); }

 private:
  asio::io_context queue_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{queue_.get_executor()};
  std::unique_ptr<Listener> listener_;
  std::thread thread_;
};

int connectTo(std::uint16_t port) {
  int fd = testing_support::connectLoopback(port);
  if (fd < 0) throw std::runtime_error("connect failed");
  return fd;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything until the peer closes; stops at a reset, leaving what had arrived.
std::string receiveAll(int fd) {
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(Connection, AnAnswerStillInFlightSurvivesUnreadInputAtTheClose) {
  // Far more than the socket buffers hold, so that much of it is still on its
  // way when the write completes and the connection is cancelled.
  const std::string answer(8 << 20, 'a');
  Server server([&](std::shared_ptr<Connection> c) {
    // One byte read proves the input has arrived; the rest stays unread.
    c->receive(1, [c, &answer](std::string, bool, std::optional<std::string>) {
      c->send(answer, [c](std::optional<std::string>) { c->cancel(); });
    });
  });
  int fd = connectTo(server.port());
  sendAll(fd, std::string(65536, 'q'));
  EXPECT_EQ(receiveAll(fd).size(), answer.size());
  close(fd);
}

// A peer that has read its whole answer and sees no end of it closes first,
// and is then left holding its end of the connection, and its port, for
// minutes.
TEST(Connection, TheEndOfTheStreamFollowsTheLastWriteWithoutWaitingForTheQueue) {
  asio::io_context loop;
  std::promise<std::shared_ptr<Connection>> accepted;
  Server server([&](std::shared_ptr<Connection> c) { accepted.set_value(c); }, loop.get_executor());
  int fd = connectTo(server.port());
  auto connection = accepted.get_future().get();
  loop.run();  // the start, and nothing more until the end
  loop.restart();
  connection->send("the answer", nullptr);
  connection->cancel();
  // The connection's queue is not running: what arrives was sent by the calls.
  // The time limit only keeps a failure from hanging the test.
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  std::string answer(10, '\0');
  ASSERT_EQ(recv(fd, answer.data(), answer.size(), MSG_WAITALL), 10);
  EXPECT_EQ(answer, "the answer");
  char more;
  EXPECT_EQ(recv(fd, &more, 1, 0), 0) << "no end of the stream";
  std::atomic<bool> cancelled = false;
  connection->setStateHandler([&](ConnectionState state, const std::string&) {
    if (state == ConnectionState::cancelled) cancelled = true;
  });
  loop.run();
  EXPECT_TRUE(cancelled);
  close(fd);
}

TEST(Connection, WritesLeaveInOrderAndEachCompletionRunsOnce) {
  constexpr int writes = 200;
  std::atomic<int> completions[writes] = {};
  std::promise<std::shared_ptr<Connection>> accepted;
  Server server([&](std::shared_ptr<Connection> c) { accepted.set_value(c); });
  int fd = connectTo(server.port());
  auto connection = accepted.get_future().get();
  std::string expected;
  for (int i = 0; i < writes; ++i) {
    std::string piece =
        std::to_string(i) + std::string(static_cast<std::size_t>(i) * 97, '.') + ";";
    expected += piece;
    connection->send(piece, [&, i, connection](std::optional<std::string> error) {
      EXPECT_FALSE(error);
      if (++completions[i] == 1 && i == writes - 1) connection->cancel();
    });
  }
  EXPECT_EQ(receiveAll(fd), expected);
  close(fd);
  for (int i = 0; i < writes; ++i) EXPECT_EQ(completions[i].load(), 1) << i;
}

// The server's end of the connection whose client end is `client`, found
// among this process's descriptors.
int serverEnd(int client) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (fd != client && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET && peer.sin_port == local.sin_port) {
      return fd;
    }
  }
  return -1;
}

// One write of the tests below: "<writer>,<index>,<length>:", then `length`
// bytes that name the writer, then a line feed.
std::string piece(int writer, int index, std::size_t length) {
  return std::to_string(writer) + "," + std::to_string(index) + "," + std::to_string(length) + ":" +
         std::string(length, static_cast<char>('a' + writer)) + "\n";
}

// The whole pieces at the start of `bytes`, in order, as (writer, index);
// nullopt when something else is there, such as a piece cut short or two
// pieces mixed.
std::optional<std::vector<std::pair<int, int>>> pieces(std::string_view bytes) {
  std::vector<std::pair<int, int>> found;
  while (!bytes.empty()) {
    int writer, index;
    std::size_t length;
    int used = 0;
    std::string head(bytes.substr(0, 64));
    if (std::sscanf(head.c_str(), "%d,%d,%zu:%n", &writer, &index, &length, &used) != 3 ||
        used == 0) {
      return std::nullopt;
    }
    bytes.remove_prefix(static_cast<std::size_t>(used));
    if (bytes.size() < length + 1 ||
        bytes.substr(0, length) != std::string(length, static_cast<char>('a' + writer)) ||
        bytes[length] != '\n') {
      return std::nullopt;
    }
    bytes.remove_prefix(length + 1);
    found.emplace_back(writer, index);
  }
  return found;
}

// Writes made at once from several threads, many larger than the socket
// takes at once, so that some are written by the calling thread and the rest
// queued behind them.
TEST(Connection, WritesFromManyThreadsLeaveWholeInEachThreadsOrder) {
  constexpr int writers = 6;
  constexpr int perWriter = 60;
  struct Shared {
    std::atomic<int> completions[writers][perWriter] = {};
    std::atomic<int> onTheWriter = 0;  // completions run on the thread that wrote
    std::atomic<int> failures = 0;
    std::latch done{writers * perWriter};
  };
  auto shared = std::make_shared<Shared>();
  std::promise<std::shared_ptr<Connection>> accepted;
  Server server([&](std::shared_ptr<Connection> c) { accepted.set_value(c); });
  int fd = connectTo(server.port());
  auto connection = accepted.get_future().get();
  std::latch go(1);
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      go.wait();
      for (int i = 0; i < perWriter; ++i) {
        std::size_t length = (static_cast<std::size_t>(i) * 7919 + w * 104729) % 20000;
        // Every third write is waited for, so that the queue empties now and
        // then and writes go out on the writers' threads among queued ones.
        auto completed = std::make_shared<std::promise<void>>();
        connection->send(piece(w, i, length),
                         [shared, w, i, completed,
                          writer = std::this_thread::get_id()](std::optional<std::string> error) {
                           if (error) ++shared->failures;
                           if (std::this_thread::get_id() == writer) ++shared->onTheWriter;
                           ++shared->completions[w][i];
                           shared->done.count_down();
                           completed->set_value();
                         });
        if (i % 3 == 0) completed->get_future().wait();
      }
    });
  }
  // A small send buffer: most writes are taken only in part, and the rest
  // waits in the queue while the next writes come.
  int end = serverEnd(fd);
  ASSERT_GE(end, 0);
  int small = 4096;
  ASSERT_EQ(setsockopt(end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  // Read meanwhile, so that the socket keeps taking writes on the writers' threads.
  auto reading = std::async(std::launch::async, [fd] { return receiveAll(fd); });
  go.count_down();
  for (auto& thread : threads) thread.join();
  // Called after every write: all of them go out before the close.
  connection->cancel();
  auto received = pieces(reading.get());
  close(fd);
  ASSERT_TRUE(received) << "a write was cut or mixed with another";
  EXPECT_EQ(received->size(), static_cast<std::size_t>(writers * perWriter));
  int next[writers] = {};
  for (auto [writer, index] : *received) EXPECT_EQ(index, next[writer]++) << writer;
  shared->done.wait();
  EXPECT_EQ(shared->failures.load(), 0);
  EXPECT_EQ(shared->onTheWriter.load(), 0);
  for (int w = 0; w < writers; ++w) {
    for (int i = 0; i < perWriter; ++i) EXPECT_EQ(shared->completions[w][i].load(), 1) << w << i;
  }
}

// A cancel from another thread while writes go on: what arrives is whole
// writes in order, exactly those that completed without an error, and then
// the close; every write completes once.
TEST(Connection, ACancelAmidWritesFromAnotherThreadCutsBetweenWrites) {
  constexpr int writes = 64;
  for (int round = 0; round < 10; ++round) {
    struct Shared {
      std::atomic<int> completions[writes] = {};
      std::atomic<int> delivered = 0;
      std::latch done{writes};
      std::latch started{1};
    };
    auto shared = std::make_shared<Shared>();
    std::promise<std::shared_ptr<Connection>> accepted;
    Server server([&](std::shared_ptr<Connection> c) { accepted.set_value(c); });
    int fd = connectTo(server.port());
    auto connection = accepted.get_future().get();
    std::thread writer([&] {
      for (int i = 0; i < writes; ++i) {
        std::size_t length = (static_cast<std::size_t>(i) * 7919 + round * 3571) % 40000;
        connection->send(piece(0, i, length), [shared, i](std::optional<std::string> error) {
          if (!error) ++shared->delivered;
          ++shared->completions[i];
          shared->done.count_down();
        });
        if (i == round) shared->started.count_down();
      }
    });
    shared->started.wait();
    connection->cancel();
    auto received = pieces(receiveAll(fd));
    writer.join();
    close(fd);
    shared->done.wait();
    ASSERT_TRUE(received) << round;
    for (std::size_t i = 0; i < received->size(); ++i) {
      EXPECT_EQ((*received)[i].second, static_cast<int>(i)) << round;
    }
    EXPECT_EQ(static_cast<int>(received->size()), shared->delivered.load()) << round;
    for (int i = 0; i < writes; ++i) EXPECT_EQ(shared->completions[i].load(), 1) << round << i;
  }
}

TEST(Connection, TheEndOfSendingComesWithTheLastBytes) {
  std::promise<std::shared_ptr<Connection>> accepted;
  Server server([&](std::shared_ptr<Connection> c) { accepted.set_value(c); });
  int fd = connectTo(server.port());
  auto connection = accepted.get_future().get();
  sendAll(fd, "abc");
  shutdown(fd, SHUT_WR);
  // Both have arrived before the read is posted.
  auto read = std::make_shared<std::promise<std::tuple<std::string, bool, bool>>>();
  connection->receive(1048576,
                      [read](std::string bytes, bool complete, std::optional<std::string> error) {
                        read->set_value({bytes, complete, error.has_value()});
                      });
  EXPECT_EQ(read->get_future().get(), std::make_tuple(std::string("abc"), true, false));
  connection->cancel();
  EXPECT_EQ(receiveAll(fd), "");
  close(fd);
}

TEST(Connection, AWriteAfterTheCloseFailsAndStillCompletesOnce) {
  std::promise<std::shared_ptr<Connection>> accepted;
  // Shared with the handler, which runs on a connection thread after the close.
  auto cancelled = std::make_shared<std::promise<void>>();
  Server server([&](std::shared_ptr<Connection> c) { accepted.set_value(c); },
                dispatch::leaseGlobalLoop().executor(),
                [cancelled](std::shared_ptr<Connection> c) {
                  c->setStateHandler([cancelled](ConnectionState state, const std::string&) {
                    if (state == ConnectionState::cancelled) cancelled->set_value();
                  });
                });
  int fd = connectTo(server.port());
  auto connection = accepted.get_future().get();
  connection->cancel();
  EXPECT_EQ(receiveAll(fd), "");
  close(fd);
  cancelled->get_future().wait();
  // The descriptor of a closed connection is soon another one's, among the
  // lowest free numbers; the late write must not reach it.
  std::vector<std::array<int, 2>> pairs(4);
  for (auto& pair : pairs) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
  auto failed = std::make_shared<std::promise<bool>>();
  connection->send(
      "late", [failed](std::optional<std::string> error) { failed->set_value(error.has_value()); });
  EXPECT_TRUE(failed->get_future().get());
  for (auto& pair : pairs) {
    char byte;
    EXPECT_LT(recv(pair[0], &byte, 1, MSG_DONTWAIT), 0);
    EXPECT_LT(recv(pair[1], &byte, 1, MSG_DONTWAIT), 0);
    close(pair[0]);
    close(pair[1]);
  }
}

// A peer that resets the connection makes the writes fail, and the server goes
// on writing, as a stream does whose client has left. Every write must still
// complete, and the cancel must close the connection and let go of a state
// handler that holds the connection, as the server's does through its owner.
TEST(Connection, AfterAFailedWriteEveryWriteCompletesAndTheCancelStillCloses) {
  // Long enough that only a fault makes the test wait it out.
  constexpr auto generous = std::chrono::seconds(30);
  struct Handler {
    std::promise<void> cancelled, released;
    std::atomic<int> failures = 0;
  };
  auto handler = std::make_shared<Handler>();
  // Sets `released` when the state handler that holds it is destroyed.
  struct Token {
    std::shared_ptr<Handler> handler;
    ~Token() { handler->released.set_value(); }
  };
  std::promise<std::shared_ptr<Connection>> accepted;
  Server server([&](std::shared_ptr<Connection> c) { accepted.set_value(c); },
                dispatch::leaseGlobalLoop().executor(),
                [handler](std::shared_ptr<Connection> c) {
                  c->setStateHandler([c, token = std::make_shared<Token>(handler)](
                                         ConnectionState state, const std::string&) {
                    if (state == ConnectionState::failed) ++token->handler->failures;
                    if (state == ConnectionState::cancelled) token->handler->cancelled.set_value();
                  });
                });
  int fd = connectTo(server.port());
  auto connection = accepted.get_future().get();
  linger reset{.l_onoff = 1, .l_linger = 0};
  ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  close(fd);

  const std::string piece(1024, 'p');
  // Whether one write failed, once it has completed.
  auto writeFails = [&] {
    auto done = std::make_shared<std::promise<bool>>();
    connection->send(
        piece, [done](std::optional<std::string> error) { done->set_value(error.has_value()); });
    auto result = done->get_future();
    if (result.wait_for(generous) != std::future_status::ready) {
      throw std::runtime_error("a write never completed");
    }
    return result.get();
  };
  // Writes taken before the reset has arrived succeed; one of the next fails.
  bool failedOnce = false;
  for (int i = 0; i < 1000 && !failedOnce; ++i) failedOnce = writeFails();
  ASSERT_TRUE(failedOnce);

  // Queued together and one at a time, the later writes all fail too.
  constexpr int later = 16;
  auto allDone = std::make_shared<std::promise<void>>();
  auto completions = std::make_shared<std::atomic<int>>(0);
  auto errors = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < later; ++i) {
    connection->send(piece, [=](std::optional<std::string> error) {
      if (error) ++*errors;
      if (++*completions == later) allDone->set_value();
    });
  }
  ASSERT_EQ(allDone->get_future().wait_for(generous), std::future_status::ready)
      << completions->load() << " of " << later << " writes completed";
  EXPECT_EQ(errors->load(), later);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(writeFails());

  connection->cancel();
  EXPECT_EQ(handler->cancelled.get_future().wait_for(generous), std::future_status::ready);
  EXPECT_EQ(handler->released.get_future().wait_for(generous), std::future_status::ready);
  EXPECT_EQ(handler->failures.load(), 1);
}

}  // namespace
}  // namespace platform::transport
