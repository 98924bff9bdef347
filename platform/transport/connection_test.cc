#include "platform/transport/connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/dispatch/queues.h"
#include "platform/transport/listener.h"

namespace platform::transport {
namespace {

// A listener on a port of the system's choice, accepting on a queue of its
// own; each connection is started on the global queue and handed to `onAccept`.
class Server {
 public:
  explicit Server(std::function<void(std::shared_ptr<Connection>)> onAccept) {
    auto created =
        Listener::create({.host = "127.0.0.1", .port = 0, .allowLocalEndpointReuse = true});
    if (!created) throw std::runtime_error(created.error());
    listener_ = std::move(*created);
    listener_->setNewConnectionHandler([onAccept](std::shared_ptr<Connection> c) {
      c->start(dispatch::globalQueue());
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
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect failed");
  }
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
  Server server([&](std::shared_ptr<Connection> c) {
    c->setStateHandler([cancelled](ConnectionState state, const std::string&) {
      if (state == ConnectionState::cancelled) cancelled->set_value();
    });
    accepted.set_value(c);
  });
  int fd = connectTo(server.port());
  auto connection = accepted.get_future().get();
  connection->cancel();
  EXPECT_EQ(receiveAll(fd), "");
  close(fd);
  cancelled->get_future().wait();
  auto failed = std::make_shared<std::promise<bool>>();
  connection->send(
      "late", [failed](std::optional<std::string> error) { failed->set_value(error.has_value()); });
  EXPECT_TRUE(failed->get_future().get());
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
  Server server([&](std::shared_ptr<Connection> c) {
    c->setStateHandler(
        [c, token = std::make_shared<Token>(handler)](ConnectionState state, const std::string&) {
          if (state == ConnectionState::failed) ++token->handler->failures;
          if (state == ConnectionState::cancelled) token->handler->cancelled.set_value();
        });
    accepted.set_value(c);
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
