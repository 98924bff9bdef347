#include "platform/transport/listener.h"

#include <sys/socket.h>

#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <chrono>

namespace platform::transport {
namespace {

// The socket is opened on a context of its own that never runs: only the
// descriptor is kept, and start() hands it to the queue the caller chooses.
asio::io_context& setupContext() {
  static auto* context = new asio::io_context;
  return *context;
}

enum class AcceptError { retry, pause, fatal };

AcceptError classify(const std::error_code& error) {
  switch (error.value()) {
    // The connection broke before it was taken; the listener is fine.
    case ECONNABORTED:
    case EINTR:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:
      return AcceptError::retry;
    // Out of descriptors or memory: connections wait in the backlog until
    // some are freed; retrying at once would only spin.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptError::pause;
    default:
      return AcceptError::fatal;
  }
}

constexpr auto exhaustedPause = std::chrono::milliseconds(50);
constexpr int acceptBatch = 64;

}  // namespace

std::expected<std::unique_ptr<Listener>, std::string> Listener::create(
    const Parameters& parameters) {
  std::error_code error;
  auto address = asio::ip::make_address(parameters.host, error);
  if (error) return std::unexpected(error.message());
  asio::ip::tcp::endpoint endpoint(address, parameters.port);
  asio::ip::tcp::acceptor acceptor(setupContext());
  acceptor.open(endpoint.protocol(), error);
  if (!error && parameters.allowLocalEndpointReuse) {
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
  }
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::unexpected(error.message());
  auto bound = acceptor.local_endpoint(error);
  if (error) return std::unexpected(error.message());
  int descriptor = acceptor.release(error);
  if (error) return std::unexpected(error.message());
  return std::unique_ptr<Listener>(new Listener(descriptor, endpoint.protocol(), bound.port()));
}

Listener::Listener(int descriptor, asio::ip::tcp protocol, std::uint16_t port)
    : descriptor_(descriptor), protocol_(protocol), port_(port) {}

void Listener::setNewConnectionHandler(NewConnectionHandler handler) {
  onConnection_ = std::move(handler);
}

void Listener::setStateHandler(StateHandler handler) { onState_ = std::move(handler); }

void Listener::start(asio::io_context& queue) {
  acceptor_.emplace(queue, protocol_, descriptor_);
  std::error_code ignored;
  acceptor_->non_blocking(true, ignored);
  pause_.emplace(queue);
  asio::post(queue, [this] {
    if (onState_) onState_(ListenerState::ready, {});
    acceptWaiting();
  });
}

void Listener::acceptNext() {
  acceptor_->async_wait(asio::ip::tcp::acceptor::wait_read, [this](const std::error_code& error) {
    if (error) {
      if (onState_) onState_(ListenerState::failed, error.message());
      return;
    }
    acceptWaiting();
  });
}

void Listener::acceptWaiting() {
  // What is waiting is taken in batches, with the rest of the queue's work
  // between them. The descriptor goes to its connection unregistered, to
  // join the event loop of the queue the connection is started on.
  for (int taken = 0; taken < acceptBatch; ++taken) {
    int fd = ::accept4(descriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      if (onConnection_) onConnection_(std::make_shared<Connection>(fd, protocol_));
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      acceptNext();
      return;
    }
    std::error_code failure(errno, std::system_category());
    switch (classify(failure)) {
      case AcceptError::retry:
        continue;
      case AcceptError::pause:
        pause_->expires_after(exhaustedPause);
        pause_->async_wait([this](const std::error_code&) { acceptWaiting(); });
        return;
      case AcceptError::fatal:
        if (onState_) onState_(ListenerState::failed, failure.message());
        return;
    }
  }
  asio::post(acceptor_->get_executor(), [this] { acceptWaiting(); });
}

}  // namespace platform::transport
