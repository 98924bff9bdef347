#pragma once
// A TCP listener on one local address and port.
//
// create() binds and listens at once, so an address in use or a refused port
// is reported there. start() then accepts connections on threads of the
// listener's own, which hand them to the given queue in batches, and on the
// queue itself, one per wake-up, which spares an idle server the hand-off:
// the new-connection handler runs on the queue with each connection, not yet
// started (see the second start() for a queue that accepts on its own). The
// state handler runs there
// with `ready` once accepting has begun, before any connection, and once with
// `failed` when accepting has broken for good. Transient accept errors (a
// connection reset before it was taken, running out of descriptors for a
// moment) are retried and never reported.
//
// The listener keeps the queue from running out of work while it accepts,
// and the queue must outlive it. Destroying it, on the queue's thread or
// while the queue is not running, stops its threads and closes the listening
// socket; batches already handed to the queue still run there, and close
// their connections if the queue is destroyed first. It is made once per
// process.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/transport/connection.h"

namespace platform::transport {

struct Parameters {
  std::string host;                      // the required local address, as text
  std::uint16_t port = 0;                // 0 lets the system choose a free port
  bool allowLocalEndpointReuse = false;  // a port freed a moment ago can be taken again
};

enum class ListenerState { ready, failed };

class Listener {
 public:
  using NewConnectionHandler = std::function<void(std::shared_ptr<Connection> connection)>;
  // `error` describes the failure for `failed` and is empty otherwise.
  using StateHandler = std::function<void(ListenerState state, const std::string& error)>;

  // The listener, or the system's description of why it cannot listen.
  static std::expected<std::unique_ptr<Listener>, std::string> create(const Parameters& parameters);

  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Install before start().
  void setNewConnectionHandler(NewConnectionHandler handler);
  void setStateHandler(StateHandler handler);
  // Once.
  void start(asio::io_context& queue);
  // The same, except that the listener takes connections itself on
  // `accepting` (another serial queue, which must outlive it too) and runs
  // the new-connection handler there with each; its threads still hand
  // their batches to `queue`. Either thread may take a given connection, so
  // the handler must be safe on both. Destroy such a listener only while
  // `accepting` is not running.
  void start(asio::io_context& queue, asio::io_context& accepting);

  // The port bound: the one given, or the one the system chose for 0.
  std::uint16_t port() const { return port_; }

 private:
  struct Shared;

  Listener(int descriptor, asio::ip::tcp protocol, std::uint16_t port);
  void takeOnQueue();

  int descriptor_;
  asio::ip::tcp protocol_;
  std::uint16_t port_;
  int stop_ = -1;  // an event descriptor that wakes every accepting thread to end
  NewConnectionHandler onConnection_;
  StateHandler onState_;
  std::shared_ptr<Shared> shared_;  // what the accepting threads and their batches use
  std::vector<std::thread> threads_;
  std::optional<asio::ip::tcp::acceptor> acceptor_;  // on the queue
  std::optional<asio::steady_timer> pause_;          // the queue's wait while descriptors run out
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
};

// Raises the process's soft limit of open descriptors to its hard limit. A
// request in progress holds about four (its connection, the engine's, and the
// engine client's wake-up pair), so the usual soft limit of a desktop session,
// 1024, would run out at about 250 requests at once, far below the tasks the
// executor runs, and new connections would then wait unanswered.
void raiseDescriptorLimit();

}  // namespace platform::transport
