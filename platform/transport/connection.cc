#include "platform/transport/connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <mutex>

namespace platform::transport {
namespace {

// How long a closing connection waits for the peer to close its side before
// the socket is closed regardless.
constexpr auto graceTime = std::chrono::seconds(1);

// Each read first takes what fits here, then whatever else has already arrived.
constexpr std::size_t scratchSize = 65536;

// What a socket holds that has not been read, seen without reading it.
enum class Unread { nothing, peerClosed, input };

Unread unread(int descriptor) {
  char probe;
  ssize_t got = ::recv(descriptor, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return Unread::peerClosed;
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Unread::nothing;
  return Unread::input;  // also an error, which the next read reports
}

}  // namespace

Connection::Connection(int descriptor, asio::ip::tcp protocol)
    : descriptor_(descriptor), socketDescriptor_(descriptor), protocol_(protocol) {}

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
               if (self->cancelSeen()) {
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
        if (readError || self->cancelSeen()) {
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
          finished = unread(self->socket_->native_handle()) == Unread::peerClosed;
        }
        completion(std::move(bytes), finished, std::nullopt);
      });
}

void Connection::send(std::string content, SendCompletion completion) {
  std::unique_lock lock(sendLock_);
  // After cancel() every write goes through the queue, in order with the close.
  if (cancelRequested_) {
    lock.unlock();
    asio::post(queue_, [self = shared_from_this(), content = std::move(content),
                        completion = std::move(completion)]() mutable {
      if (self->phase_ >= Phase::closing) {
        if (completion) completion("the connection was cancelled");
        return;
      }
      if (self->broken()) {
        if (completion) completion(*self->failure_);
        return;
      }
      self->queueWrite({std::move(content), std::move(completion)});
    });
    return;
  }
  if (broken()) {
    std::string failure = *failure_;
    lock.unlock();
    if (completion)
      asio::post(queue_, [completion = std::move(completion), failure] { completion(failure); });
    return;
  }
  // Nothing ahead of it: written at once on the calling thread, which spares
  // the connection's thread a wake-up for every answer and every streamed
  // piece. The lock keeps other callers and the queue's writes out meanwhile.
  if (writes_.empty()) {
    ssize_t written =
        ::send(socketDescriptor_, content.data(), content.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written == static_cast<ssize_t>(content.size())) {
      lock.unlock();
      if (completion) {
        asio::post(queue_, [completion = std::move(completion)] { completion(std::nullopt); });
      }
      return;
    }
    // The rest, or all of it after an error, is left to the queue, which
    // waits for room and reports a failure as for any other write.
    if (written > 0) content.erase(0, static_cast<std::size_t>(written));
  }
  // Queued before the lock is let go: a write from another thread that came
  // in between would otherwise find nothing queued and go out ahead of the
  // rest of this one.
  bool start = enqueue({std::move(content), std::move(completion)});
  lock.unlock();
  if (start) asio::post(queue_, [self = shared_from_this()] { self->writeNext(); });
}

bool Connection::enqueue(Write write) {
  writes_.push_back(std::move(write));
  return writes_.size() == 1;
}

void Connection::queueWrite(Write write) {
  bool start;
  {
    std::lock_guard lock(sendLock_);
    start = enqueue(std::move(write));
  }
  if (start) writeNext();
}

void Connection::writeNext() {
  // A broken socket is not written again: after a failed write the event
  // loop waits for the socket to become writable before trying the next one,
  // and a broken socket never reports that again, so the write would never
  // complete and the close would wait for it.
  if (broken()) {
    afterFailure();
    return;
  }
  const std::string* bytes;
  {
    std::lock_guard lock(sendLock_);
    bytes = &writes_.front().bytes;  // stays in place while others are queued behind it
  }
  asio::async_write(*socket_, asio::buffer(*bytes),
                    [self = shared_from_this()](const std::error_code& error, std::size_t) {
                      if (error) self->reportFailure(error);
                      Write done;
                      bool more;
                      {
                        std::lock_guard lock(self->sendLock_);
                        done = std::move(self->writes_.front());
                        self->writes_.pop_front();
                        more = !self->writes_.empty();
                      }
                      if (done.completion)
                        done.completion(error ? std::optional(error.message()) : std::nullopt);
                      if (self->broken()) {
                        self->afterFailure();
                      } else if (more) {
                        self->writeNext();
                      } else if (self->phase_ == Phase::cancelling && !self->isWriting()) {
                        self->closeGracefully();
                      }
                    });
}

bool Connection::isWriting() {
  std::lock_guard lock(sendLock_);
  return !writes_.empty();
}

void Connection::completePendingWrites(const std::string& why) {
  // Taken out first: a completion may post more writes, which must not join
  // this list.
  std::deque<Write> pending;
  {
    std::lock_guard lock(sendLock_);
    pending = std::move(writes_);
    writes_.clear();
  }
  for (auto& write : pending) {
    if (write.completion) write.completion(why);
  }
}

void Connection::afterFailure() {
  completePendingWrites(*failure_);
  if (phase_ == Phase::cancelling) finish();
}

void Connection::cancel() {
  {
    std::lock_guard lock(sendLock_);
    // With nothing left to write, the end of the stream goes out at once,
    // right behind the last write, rather than after a hop to the
    // connection's thread: a peer that has its whole answer by then would
    // otherwise often close first, and every such peer is left holding the
    // closed connection's port for minutes, which slows its own next
    // connections. The descriptor is still open: only the queue closes it,
    // and only after a cancel.
    if (!cancelRequested_ && writes_.empty() && !broken()) {
      ::shutdown(socketDescriptor_, SHUT_WR);
    }
    cancelRequested_ = true;
  }
  asio::post(queue_, [self = shared_from_this()] {
    if (self->cancelSeen()) return;
    bool broken = self->broken();
    self->setPhase(Phase::cancelling);
    if (self->isWriting()) return;  // the last write's completion closes
    // A broken connection has nothing left to deliver, and its socket may
    // never report the peer's close that a graceful close waits for.
    if (broken) {
      self->finish();
    } else {
      self->closeGracefully();
    }
  });
}

void Connection::closeGracefully() {
  setPhase(Phase::closing);
  std::error_code ignored;
  if (!scratch_) scratch_ = std::make_unique_for_overwrite<char[]>(scratchSize);
  socket_->cancel(ignored);  // a pending read completes as cancelled
  socket_->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  // Nothing unread, and the peer has sent all it meant to (one request per
  // connection): the socket closes now without a reset, and the connection
  // spares the wait for the peer's close, its timer and a wake-up.
  if (unread(socket_->native_handle()) != Unread::input) {
    finish();
    return;
  }
  grace_.emplace(queue_, graceTime);
  grace_->async_wait([self = shared_from_this()](const std::error_code& error) {
    if (!error) self->finish();
  });
  discardInput();
}

void Connection::discardInput() {
  socket_->async_read_some(asio::buffer(scratch_.get(), scratchSize),
                           [self = shared_from_this()](const std::error_code& error, std::size_t) {
                             if (self->phase_ == Phase::closed) return;
                             // The peer has closed, or the connection broke.
                             if (error) {
                               self->finish();
                               return;
                             }
                             self->discardInput();
                           });
}

void Connection::finish() {
  if (phase_ == Phase::closed) return;
  setPhase(Phase::closed);
  std::error_code ignored;
  if (grace_) grace_->cancel();
  socket_->close(ignored);
  scratch_.reset();
  completePendingWrites("the connection was cancelled");
  // Released here: the handler may hold the owner of this connection.
  auto handler = std::move(stateHandler_);
  stateHandler_ = nullptr;
  if (handler) handler(ConnectionState::cancelled, {});
}

void Connection::reportFailure(const std::error_code& error) {
  // Once broken a connection stays so, and says so once.
  if (failure_ || phase_ == Phase::closed) return;
  {
    std::lock_guard lock(sendLock_);
    failure_ = error.message();
  }
  if (stateHandler_) stateHandler_(ConnectionState::failed, *failure_);
}

void Connection::setPhase(Phase phase) {
  std::lock_guard lock(sendLock_);
  phase_ = phase;
}

}  // namespace platform::transport
