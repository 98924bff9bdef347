#include "server/exchange.h"

#include <malloc.h>

#include "platform/dispatch/queues.h"
#include "platform/dispatch/tasks.h"
#include "platform/transport/connection.h"
#include "server/response.h"
#include "server/routing.h"

namespace server {
namespace {

// A body from which on the memory it took is handed back to the system.
constexpr std::size_t bigBodyBytes = 1024 * 1024;

}  // namespace

Exchange::Exchange(std::shared_ptr<platform::transport::Connection> connection)
    : connection_(std::move(connection)), loop_(platform::dispatch::leaseGlobalLoop()) {}

void Exchange::start() {
  // The first read is posted from the connection's own queue, which spares
  // the accepting thread a hand-off.
  connection_->start(loop_.executor(), [self = shared_from_this()] { self->receive(); });
}

void Exchange::receive() {
  connection_->receive(maxReadBytes, [self = shared_from_this()](std::string bytes, bool isComplete,
                                                                 std::optional<std::string> error) {
    auto status = error        ? ReadStatus::failed
                  : isComplete ? ReadStatus::peerFinished
                               : ReadStatus::open;
    self->readStep(bytes, status);
  });
}

void Exchange::readStep(std::string_view bytes, ReadStatus status) {
  bool headWasPending = !reader_.waitsForBody() && !reader_.isComplete();
  reader_.append(bytes);
  // Told once, when the head that asks for it has just been read and its body
  // has not come with it; a client then sends the body without waiting.
  if (headWasPending && reader_.waitsForBody() && reader_.asksToContinue()) {
    send(std::string(continueBytes()), nullptr);
  }
  switch (afterRead(reader_, status)) {
    case ReadOutcome::handOver:
      startAnswer([self = shared_from_this()] {
        auto request = self->reader_.take();
        handle(*self, *request);
        // What a big body was read into (its JSON values, small blocks
        // in this thread's arena) is free by now, but glibc keeps freed
        // arena pages mapped; without this, a few big requests leave the
        // server far above its baseline for good.
        if (request->body.size() >= bigBodyBytes) malloc_trim(0);
      });
      return;
    case ReadOutcome::cancel:
      connection_->cancel();
      return;
    case ReadOutcome::readMore:
      receive();
      return;
  }
}

void Exchange::startAnswer(std::function<void()> answer) {
  // As many requests as the server answers at once are in hand already: this
  // one is refused at once rather than left waiting behind them.
  if (!platform::dispatch::startTask(std::move(answer))) {
    respond(503, errorBody("Apple Intelligence is busy", "busy"));
  }
}

void Exchange::send(std::string bytes, std::function<void()> then) {
  // Without a follow-up the connection has nothing to run for the write.
  if (!then) {
    connection_->send(std::move(bytes), nullptr);
    return;
  }
  connection_->send(std::move(bytes), [self = shared_from_this(), then = std::move(then)](
                                          std::optional<std::string>) { then(); });
}

void Exchange::respond(int status, const platform::json::Value& value) {
  // The close waits for the write, so it need not wait to be asked.
  send(responseBytes(status, value), nullptr);
  cancel();
}

void Exchange::beginStream(std::string_view firstEvents) {
  std::string bytes;
  bytes.reserve(streamHead().size() + firstEvents.size());
  bytes.append(streamHead()).append(firstEvents);
  send(std::move(bytes), nullptr);
}

void Exchange::cancel() { connection_->cancel(); }

void Exchange::whenGone(std::function<void()> action) {
  {
    std::lock_guard lock(goneLock_);
    if (!gone_) {
      onGone_ = std::move(action);
      action = nullptr;
    }
  }
  if (action) {
    action();
    return;
  }
  watchForEnd();
}

int Exchange::clientSocket() const { return connection_->descriptor(); }

void Exchange::watchForEnd() {
  // A client that closes its connection (or only its sending, which is how
  // proxies read it too) or resets it has gone; anything it still sends is
  // thrown away. Our own close also ends the read, when nothing is left to
  // stop.
  connection_->receive(maxReadBytes, [self = shared_from_this()](std::string, bool isComplete,
                                                                 std::optional<std::string> error) {
    if (error || isComplete) {
      self->clientGone();
    } else {
      self->watchForEnd();
    }
  });
}

void Exchange::clientGone() {
  std::function<void()> action;
  {
    std::lock_guard lock(goneLock_);
    if (gone_) return;
    gone_ = true;
    action = std::move(onGone_);
  }
  if (action) action();
}

ReadOutcome afterRead(const RequestReader& reader, ReadStatus status) {
  // The request is looked for first, so that one sent together with the end
  // of the peer's sending is still answered.
  if (reader.isComplete()) return ReadOutcome::handOver;
  if (status != ReadStatus::open || reader.received() > maxBufferedBytes) {
    return ReadOutcome::cancel;
  }
  return ReadOutcome::readMore;
}

}  // namespace server
