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

// Each read first takes what fits here, then whatever else has already arrived.
constexpr std::size_t scratchSize = 65536;

}  // namespace

Connection::Connection(int descriptor, asio::ip::tcp protocol)
    : descriptor_(descriptor), protocol_(protocol) {}

Connection::~Connection() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void Connection::setStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }

void Connection::start(const asio::any_io_executor& queue, std::function<void()> then) {
  queue_ = queue;
  // Made and registered with the event loop on that loop's own thread, which
  // takes the cost off the thread that accepts.
  asio::post(queue_, [self = shared_from_this(), then = std::move(then)] {
    self->socket_.emplace(self->queue_);
    std::error_code error;
    self->socket_->assign(self->protocol_, self->descriptor_, error);
    if (error) {
      self->reportFailure(error);
    } else {
      self->descriptor_ = -1;
      if (self->stateHandler_) self->stateHandler_(ConnectionState::ready, {});
    }
    // Also after a failure: the caller's next read or write learns of it and
    // the caller cancels as it would for any broken connection.
    if (then) then();
  });
}

void Connection::receive(std::size_t maximum, ReceiveCompletion completion) {
  asio::post(queue_,
             [self = shared_from_this(), maximum, completion = std::move(completion)]() mutable {
               if (self->cancelling_) {
                 completion({}, false, "the connection was cancelled");
                 return;
               }
               self->read(std::max<std::size_t>(maximum, 1), std::move(completion));
             });
}

void Connection::read(std::size_t maximum, ReceiveCompletion completion) {
  if (!scratch_) scratch_ = std::make_unique_for_overwrite<char[]>(scratchSize);
  std::size_t first = std::min(maximum, scratchSize);
  socket_->async_read_some(
      asio::buffer(scratch_.get(), first),
      [self = shared_from_this(), maximum, first, completion = std::move(completion)](
          const std::error_code& readError, std::size_t got) mutable {
        if (readError == asio::error::eof) {
          completion({}, true, std::nullopt);
          return;
        }
        if (readError || self->cancelling_) {
          if (readError && readError != asio::error::operation_aborted) {
            self->reportFailure(readError);
          }
          completion({}, false, readError ? readError.message() : "the connection was cancelled");
          return;
        }
        std::string bytes(self->scratch_.get(), got);
        // A large request arrives in fewer, larger reads when what is already
        // there is taken at once, up to the maximum.
        bool finished = false;
        while (got == first && bytes.size() < maximum) {
          std::size_t old = bytes.size();
          bytes.resize(std::min(maximum, old + scratchSize));
          std::error_code error;
          got =
              self->socket_->read_some(asio::buffer(bytes.data() + old, bytes.size() - old), error);
          first = bytes.size() - old;
          bytes.resize(old + (error ? 0 : got));
          if (error == asio::error::eof) finished = true;
          if (error) break;
        }
        // Report the end of the peer's sending together with its last bytes
        // when it has already arrived, as one completion.
        if (!finished && bytes.size() < maximum) {
          char probe;
          finished =
              ::recv(self->socket_->native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
        }
        completion(std::move(bytes), finished, std::nullopt);
      });
}

void Connection::send(std::string content, SendCompletion completion) {
  asio::post(queue_, [self = shared_from_this(), content = std::move(content),
                      completion = std::move(completion)]() mutable {
    if (self->closing_ || self->closed_) {
      if (completion) completion("the connection was cancelled");
      return;
    }
    if (self->failure_) {
      if (completion) completion(*self->failure_);
      return;
    }
    self->writes_.push_back({std::move(content), std::move(completion)});
    if (!self->writing_) self->writeNext();
  });
}

void Connection::writeNext() {
  writing_ = true;
  asio::async_write(*socket_, asio::buffer(writes_.front().bytes),
                    [self = shared_from_this()](const std::error_code& error, std::size_t) {
                      Write done = std::move(self->writes_.front());
                      self->writes_.pop_front();
                      self->writing_ = false;
                      if (error) self->reportFailure(error);
                      if (done.completion) {
                        done.completion(error ? std::optional(error.message()) : std::nullopt);
                      }
                      // A broken socket is not written again: after a failed
                      // write the event loop waits for the socket to become
                      // writable before trying the next one, and a broken
                      // socket never reports that again, so the write would
                      // never complete and the close would wait for it.
                      if (self->failure_) {
                        self->failPendingWrites();
                        if (self->cancelling_) self->finish();
                      } else if (!self->writes_.empty()) {
                        self->writeNext();
                      } else if (self->cancelling_ && !self->closing_) {
                        self->closeGracefully();
                      }
                    });
}

void Connection::failPendingWrites() {
  // Taken out first: a completion may post more writes, which must not join
  // this list.
  std::deque<Write> pending = std::move(writes_);
  writes_.clear();
  for (auto& write : pending) {
    if (write.completion) write.completion(*failure_);
  }
}

void Connection::cancel() {
  asio::post(queue_, [self = shared_from_this()] {
    if (self->cancelling_) return;
    self->cancelling_ = true;
    if (self->writing_) return;  // the last write's completion closes
    // A broken connection has nothing left to deliver, and its socket may
    // never report the peer's close that a graceful close waits for.
    if (self->failure_) {
      self->finish();
    } else {
      self->closeGracefully();
    }
  });
}

void Connection::closeGracefully() {
  closing_ = true;
  std::error_code ignored;
  if (!scratch_) scratch_ = std::make_unique_for_overwrite<char[]>(scratchSize);
  socket_->cancel(ignored);  // a pending read completes as cancelled
  socket_->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  grace_.emplace(queue_, graceTime);
  grace_->async_wait([self = shared_from_this()](const std::error_code& error) {
    if (!error) self->finish();
  });
  discardInput();
}

void Connection::discardInput() {
  socket_->async_read_some(asio::buffer(scratch_.get(), scratchSize),
                           [self = shared_from_this()](const std::error_code& error, std::size_t) {
                             if (self->closed_) return;
                             // The peer has closed, or the connection broke.
                             if (error) {
                               self->finish();
                               return;
                             }
                             self->discardInput();
                           });
}

void Connection::finish() {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  if (grace_) grace_->cancel();
  socket_->close(ignored);
  scratch_.reset();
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
  if (failure_ || closed_) return;
  failure_ = error.message();
  if (stateHandler_) stateHandler_(ConnectionState::failed, *failure_);
}

}  // namespace platform::transport
