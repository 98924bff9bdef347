#pragma once
// A TCP listener on one local address and port.
//
// create() binds and listens at once, so an address in use or a refused port
// is reported there. start() then accepts connections on the given queue: the
// new-connection handler runs there with each connection, not yet started,
// and the state handler runs there with `ready` once accepting has begun and
// with `failed` when accepting has broken for good. Transient accept errors
// (a connection reset before it was taken, running out of descriptors for a
// moment) are retried and never reported.
//
// The listener must outlive the queue's handlers; it is made once per process.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void setNewConnectionHandler(NewConnectionHandler handler);
  void setStateHandler(StateHandler handler);
  void start(asio::io_context& queue);

  // The port bound: the one given, or the one the system chose for 0.
  std::uint16_t port() const { return port_; }

 private:
  Listener(int descriptor, asio::ip::tcp protocol, std::uint16_t port);
  void acceptNext();
  void acceptWaiting();

  int descriptor_;
  asio::ip::tcp protocol_;
  std::uint16_t port_;
  std::optional<asio::ip::tcp::acceptor> acceptor_;
  std::optional<asio::steady_timer> pause_;
  NewConnectionHandler onConnection_;
  StateHandler onState_;
};

}  // namespace platform::transport
