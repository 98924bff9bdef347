#include "platform/transport/listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <expected>

#include "platform/dispatch/parallel.h"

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

// What one accept4() call on a non-blocking listening socket gave: a
// connection's descriptor, nothing (none was waiting), or an error and what
// to do about it.
struct Accepted {
  int descriptor = -1;
  std::optional<AcceptError> error;
  std::error_code failure;
};

Accepted acceptOne(int listening) {
  int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd >= 0) {
    // Every write is a whole answer or a whole streamed piece, meant to leave
    // at once. Nagle's rule would hold each small write back until the peer
    // has acknowledged the one before, which a peer that delays its
    // acknowledgements makes a wait of its own for every piece.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {.descriptor = fd};
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
  std::error_code failure(errno, std::system_category());
  return {.error = classify(failure), .failure = failure};
}

constexpr auto exhaustedPause = std::chrono::milliseconds(50);
// The most connections handed to the queue in one batch, so that a flood of
// connections still leaves room for the queue's other work between batches.
constexpr std::size_t acceptBatch = 64;

// Several threads wait on the one listening socket, and the kernel wakes one
// of them per arriving connection, so that taking a connection never waits
// for the thread that is still handing over the last batch. A few suffice:
// each takes whatever has queued up by the time it is woken.
std::size_t acceptingThreads() {
  return std::clamp<std::size_t>(dispatch::usableCores() / 4, 1, 4);
}

}  // namespace

struct Listener::Shared : std::enable_shared_from_this<Listener::Shared> {
  Shared(asio::io_context& into, asio::ip::tcp kind, NewConnectionHandler connected,
         StateHandler changed)
      : queue(into),
        protocol(kind),
        onConnection(std::move(connected)),
        onState(std::move(changed)) {}

  asio::io_context& queue;
  asio::ip::tcp protocol;
  NewConnectionHandler onConnection;
  StateHandler onState;
  std::atomic<bool> failed = false;  // reported by the first thread that finds it
  std::atomic<bool> gone = false;    // the listener has been destroyed

  void hand(std::vector<std::shared_ptr<Connection>> batch) {
    // One post per batch: waking the queue costs more than the step it runs
    // for each connection.
    asio::post(queue, [self = shared_from_this(), batch = std::move(batch)]() mutable {
      for (auto& connection : batch) {
        if (self->onConnection) self->onConnection(std::move(connection));
      }
    });
  }

  // Waits with `poller` for connections on `listening` and hands them over,
  // until accepting breaks for good or `stop` is signalled; closes `poller`.
  void acceptUntilBroken(int poller, int listening, int stop);

  void fail(const std::string& error) {
    if (failed.exchange(true)) return;
    asio::post(queue, [self = shared_from_this(), error] {
      if (self->onState) self->onState(ListenerState::failed, error);
    });
  }
};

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

Listener::~Listener() {
  if (shared_) shared_->gone = true;
  if (stop_ >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_, &one, sizeof one);
    for (auto& thread : threads_) thread.join();
    ::close(stop_);
  }
  // Closed by the queue's acceptor when it has taken the socket.
  if (!acceptor_ || !acceptor_->is_open()) ::close(descriptor_);
}

void Listener::setNewConnectionHandler(NewConnectionHandler handler) {
  onConnection_ = std::move(handler);
}

void Listener::setStateHandler(StateHandler handler) { onState_ = std::move(handler); }

namespace {

// An event poller that waits for `listening` and for `stop`, or the error
// that prevents it. Made before the thread that uses it starts, so that a
// process that is short of descriptors later on cannot make a thread that has
// not yet run fail.
std::expected<int, std::string> makePoller(int listening, int stop) {
  int poller = ::epoll_create1(EPOLL_CLOEXEC);
  if (poller < 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  // Exclusive: one waiting thread is woken per event rather than all of them.
  epoll_event listen{.events = EPOLLIN | EPOLLEXCLUSIVE, .data = {.fd = listening}};
  epoll_event stopped{.events = EPOLLIN, .data = {.fd = stop}};
  if (::epoll_ctl(poller, EPOLL_CTL_ADD, listening, &listen) != 0 ||
      ::epoll_ctl(poller, EPOLL_CTL_ADD, stop, &stopped) != 0) {
    std::string error = std::error_code(errno, std::system_category()).message();
    ::close(poller);
    return std::unexpected(error);
  }
  return poller;
}

}  // namespace

void Listener::Shared::acceptUntilBroken(int poller, int listening, int stop) {
  for (;;) {
    std::vector<std::shared_ptr<Connection>> batch;
    std::optional<AcceptError> broken;
    std::error_code failure;
    while (batch.size() < acceptBatch) {
      auto accepted = acceptOne(listening);
      if (accepted.descriptor >= 0) {
        batch.push_back(std::make_shared<Connection>(accepted.descriptor, protocol));
        continue;
      }
      if (accepted.error == AcceptError::retry) continue;
      broken = accepted.error;  // none when nothing more is waiting
      failure = accepted.failure;
      break;
    }
    bool full = batch.size() == acceptBatch;
    if (!batch.empty()) hand(std::move(batch));
    if (broken == AcceptError::fatal) {
      fail(failure.message());
      break;
    }
    // Connections wait in the backlog meanwhile; the stop is noticed after the pause.
    if (broken == AcceptError::pause) {
      std::this_thread::sleep_for(exhaustedPause);
    } else if (full) {
      continue;  // more may be waiting
    }
    epoll_event event;
    int ready = ::epoll_wait(poller, &event, 1, broken ? 0 : -1);
    if (ready < 0 && errno != EINTR) {
      fail(std::error_code(errno, std::system_category()).message());
      break;
    }
    if (ready == 1 && event.data.fd == stop) break;
  }
  ::close(poller);
}

void Listener::start(asio::io_context& queue) { start(queue, queue); }

void Listener::start(asio::io_context& queue, asio::io_context& accepting) {
  shared_ =
      std::make_shared<Shared>(queue, protocol_, std::move(onConnection_), std::move(onState_));
  work_.emplace(queue.get_executor());
  int flags = ::fcntl(descriptor_, F_GETFL);
  ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK);
  // The accepting loop's own thread takes a connection too when it is woken
  // for one: an idle server then answers without the hand-off from another
  // thread.
  std::error_code unusable;  // then the threads alone accept
  acceptor_.emplace(accepting);
  pause_.emplace(accepting);
  acceptor_->assign(protocol_, descriptor_, unusable);
  if (!unusable) acceptor_->non_blocking(true, unusable);
  // Posted before any thread can hand over a batch, so that it comes first;
  // the accepting loop starts taking connections only after it.
  asio::post(queue, [this, shared = shared_, &accepting, takes = !unusable] {
    if (shared->onState) shared->onState(ListenerState::ready, {});
    if (takes)
      asio::post(accepting, [this, shared] {
        if (!shared->gone) takeOnQueue();
      });
  });
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) {
    shared_->fail(std::error_code(errno, std::system_category()).message());
    return;
  }
  for (std::size_t i = 0; i < acceptingThreads(); ++i) {
    auto poller = makePoller(descriptor_, stop_);
    if (!poller) {
      shared_->fail(poller.error());
      return;
    }
    threads_.emplace_back(
        [poller = *poller, descriptor = descriptor_, stop = stop_, shared = shared_] {
          shared->acceptUntilBroken(poller, descriptor, stop);
        });
    // Named here rather than by the thread, so that it has its name once start() returns.
    pthread_setname_np(threads_.back().native_handle(), "accept");
  }
}

void Listener::takeOnQueue() {
  acceptor_->async_wait(
      asio::ip::tcp::acceptor::wait_read, [this, shared = shared_](const std::error_code& error) {
        // Also after the listener has gone: nothing of it is touched then.
        if (shared->gone || error == asio::error::operation_aborted) return;
        if (error) {
          shared->fail(error.message());
          return;
        }
        // One at a time: a flood is left to the accepting threads.
        auto accepted = acceptOne(descriptor_);
        if (accepted.descriptor >= 0) {
          if (shared->onConnection)
            shared->onConnection(std::make_shared<Connection>(accepted.descriptor, protocol_));
        } else if (accepted.error) {
          switch (*accepted.error) {
            case AcceptError::fatal:
              shared->fail(accepted.failure.message());
              return;
            case AcceptError::pause:
              // The connection still waits, so the socket stays readable:
              // waiting on it again at once would spin the queue's thread
              // for as long as descriptors are short.
              pause_->expires_after(exhaustedPause);
              pause_->async_wait([this, shared](const std::error_code& waited) {
                if (!shared->gone && !waited) takeOnQueue();
              });
              return;
            case AcceptError::retry:
              break;
          }
        }
        takeOnQueue();
      });
}

void raiseDescriptorLimit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max) return;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);  // the soft limit stays where it was on refusal
}

}  // namespace platform::transport
