#include "platform/transport/connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <chrono>

namespace platform::transport {
namespace {

// How long a closing connection waits for the peer to close its side before
// the socket is closed regardless.
constexpr auto graceTime = std::chrono::seconds(1);

// Largest single read while input is being thrown away.
constexpr std::size_t discardChunk = 65536;

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

void Connection::setStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }

void Connection::start(const asio::any_io_executor& queue) {
  strand_.emplace(asio::make_strand(queue));
  // The socket was accepted on the listener's queue; from now on every
  // handler of it runs on this connection's strand instead.
  std::error_code error;
  auto protocol = socket_.local_endpoint(error).protocol();
  auto fd = socket_.release(error);
  socket_ = asio::ip::tcp::socket(*strand_);
  if (!error) socket_.assign(protocol, fd, error);
  if (!error) socket_.non_blocking(true, error);
  asio::post(*strand_, [self = shared_from_this(), error] {
    if (error) {
      self->reportFailure(error);
      return;
    }
    if (self->stateHandler_) self->stateHandler_(ConnectionState::ready, {});
  });
}

void Connection::receive(std::size_t /*minimum*/, std::size_t maximum,
                         ReceiveCompletion completion) {
  asio::post(*strand_,
             [self = shared_from_this(), maximum, completion = std::move(completion)]() mutable {
               if (self->cancelling_) {
                 completion({}, false, "the connection was cancelled");
                 return;
               }
               self->readWhenReadable(std::max<std::size_t>(maximum, 1), std::move(completion));
             });
}

void Connection::readWhenReadable(std::size_t maximum, ReceiveCompletion completion) {
  socket_.async_wait(
      asio::ip::tcp::socket::wait_read,
      [self = shared_from_this(), maximum,
       completion = std::move(completion)](const std::error_code& waitError) mutable {
        if (waitError || self->cancelling_) {
          if (waitError && waitError != asio::error::operation_aborted) {
            self->reportFailure(waitError);
          }
          completion({}, false, waitError ? waitError.message() : "the connection was cancelled");
          return;
        }
        std::error_code error;
        std::size_t available = self->socket_.available(error);
        std::string bytes(std::clamp<std::size_t>(available, 1, maximum), '\0');
        std::size_t got = self->socket_.read_some(asio::buffer(bytes), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
          self->readWhenReadable(maximum, std::move(completion));
          return;
        }
        if (error == asio::error::eof) {
          completion({}, true, std::nullopt);
          return;
        }
        if (error) {
          self->reportFailure(error);
          completion({}, false, error.message());
          return;
        }
        bytes.resize(got);
        // Report the end of the peer's sending together with its last bytes
        // when it has already arrived, as one completion.
        bool finished = false;
        if (got < maximum) {
          char probe;
          finished = ::recv(self->socket_.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
        }
        completion(std::move(bytes), finished, std::nullopt);
      });
}

void Connection::send(std::string content, SendCompletion completion) {
  asio::post(*strand_, [self = shared_from_this(), content = std::move(content),
                        completion = std::move(completion)]() mutable {
    if (self->closing_ || self->closed_) {
      if (completion) completion("the connection was cancelled");
      return;
    }
    self->writes_.push_back({std::move(content), std::move(completion)});
    if (!self->writing_) self->writeNext();
  });
}

void Connection::writeNext() {
  writing_ = true;
  asio::async_write(socket_, asio::buffer(writes_.front().bytes),
                    [self = shared_from_this()](const std::error_code& error, std::size_t) {
                      Write done = std::move(self->writes_.front());
                      self->writes_.pop_front();
                      self->writing_ = false;
                      if (error) self->reportFailure(error);
                      if (done.completion) {
                        done.completion(error ? std::optional(error.message()) : std::nullopt);
                      }
                      if (!self->writes_.empty()) {
                        self->writeNext();
                      } else if (self->cancelling_ && !self->closing_) {
                        self->closeGracefully();
                      }
                    });
}

void Connection::cancel() {
  asio::post(*strand_, [self = shared_from_this()] {
    if (self->cancelling_) return;
    self->cancelling_ = true;
    if (!self->writing_) self->closeGracefully();
  });
}

void Connection::closeGracefully() {
  closing_ = true;
  std::error_code ignored;
  socket_.cancel(ignored);  // a pending read completes as cancelled
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  grace_.emplace(*strand_, graceTime);
  grace_->async_wait([self = shared_from_this()](const std::error_code& error) {
    if (!error) self->finish();
  });
  discardInput();
}

void Connection::discardInput() {
  socket_.async_wait(asio::ip::tcp::socket::wait_read,
                     [self = shared_from_this()](const std::error_code& waitError) {
                       if (self->closed_) return;
                       if (waitError) {
                         self->finish();
                         return;
                       }
                       char scratch[discardChunk];
                       for (;;) {
                         std::error_code error;
                         self->socket_.read_some(asio::buffer(scratch), error);
                         if (error == asio::error::would_block || error == asio::error::try_again) {
                           self->discardInput();
                           return;
                         }
                         if (error) {  // the peer has closed, or the connection broke
                           self->finish();
                           return;
                         }
                       }
                     });
}

void Connection::finish() {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  if (grace_) grace_->cancel();
  socket_.close(ignored);
  for (auto& pending : writes_) {
    if (pending.completion) pending.completion("the connection was cancelled");
  }
  writes_.clear();
  // Released here: the handler may hold the owner of this connection.
  auto handler = std::move(stateHandler_);
  stateHandler_ = nullptr;
  if (handler) handler(ConnectionState::cancelled, {});
}

void Connection::reportFailure(const std::error_code& error) {
  if (failed_ || closed_) return;
  failed_ = true;
  if (stateHandler_) stateHandler_(ConnectionState::failed, error.message());
}

}  // namespace platform::transport
