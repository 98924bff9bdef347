#include "platform/transport/listener.h"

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
    case EAGAIN:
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
  pause_.emplace(queue);
  asio::post(queue, [this] {
    if (onState_) onState_(ListenerState::ready, {});
    acceptNext();
  });
}

void Listener::acceptNext() {
  acceptor_->async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
    if (!error) {
      if (onConnection_) onConnection_(std::make_shared<Connection>(std::move(socket)));
      acceptNext();
      return;
    }
    switch (classify(error)) {
      case AcceptError::retry:
        acceptNext();
        return;
      case AcceptError::pause:
        pause_->expires_after(exhaustedPause);
        pause_->async_wait([this](const std::error_code&) { acceptNext(); });
        return;
      case AcceptError::fatal:
        if (onState_) onState_(ListenerState::failed, error.message());
        return;
    }
  });
}

}  // namespace platform::transport
