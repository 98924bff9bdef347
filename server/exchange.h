#pragma once
// One accepted connection, from its first byte to its one answer.
//
// An Exchange reads until its buffer holds one complete request, then answers
// it in an asynchronous task of its own; after that it reads only to learn
// that the client has gone, when the answer asks (whenGone()). It owns its
// connection and its buffer. It is held by the registry of live exchanges
// while its connection is open, by each pending read or write completion, and
// by the task that answers it; freeing it does not close the connection.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "completion/responder.h"
#include "platform/dispatch/queues.h"
#include "platform/json.h"
#include "server/request.h"

namespace platform::transport {
class Connection;
}

namespace server {

// How a read ended, besides the bytes it brought.
enum class ReadStatus {
  open,          // more may come
  peerFinished,  // the peer has ended its sending
  failed,        // the read broke
};

class Exchange : public completion::Responder, public std::enable_shared_from_this<Exchange> {
 public:
  using Request = server::Request;

  // Holds `connection`; starts nothing.
  explicit Exchange(std::shared_ptr<platform::transport::Connection> connection);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Starts the connection on the global queue and posts the first read.
  void start();

  // Writes `bytes` to the connection. Writes leave in the order of the calls,
  // each whole, and do not end the stream. `then`, when given, runs exactly
  // once on the connection's queue after the bytes were taken by the
  // transport, and also when the write failed (the failure is not reported);
  // the pending write holds the exchange until then. Returns at once; safe
  // from any thread.
  void send(std::string bytes, std::function<void()> then) override;

  // Writes one complete JSON response (see responseBytes()) as a single
  // send(), then cancels the connection, which closes once the response has
  // been written. Returns at once.
  void respond(int status, const platform::json::Value& value) override;

  // Writes the head of an event stream (see streamHead()) and `firstEvents`
  // as a single send(). Returns at once.
  void beginStream(std::string_view firstEvents) override;

  // Closes the connection (gracefully: everything already sent still reaches
  // the peer). Safe from any thread, any number of times.
  void cancel() override;

  // Watches the connection from now on: the end of the client's sending, a
  // broken read, or clientGone() runs `action`. Nothing the client sends
  // after its request is read for anything else. Safe from any thread.
  void whenGone(std::function<void()> action) override;

  int clientSocket() const override;

  // The client has gone (the connection's failure says so); runs the action
  // given to whenGone(), once. Safe from any thread, any number of times.
  void clientGone();

 private:
  void receive();
  void readStep(std::string_view bytes, ReadStatus status);
  void watchForEnd();
  // Runs `answer` as a task of its own, or answers 503 busy beyond the tasks
  // the server runs at once.
  void startAnswer(std::function<void()> answer);

  std::shared_ptr<platform::transport::Connection> connection_;
  platform::dispatch::LoopLease loop_;  // where the connection runs, for as long as it lives
  // Touched by one read completion at a time, and once the request is
  // complete only by the task that answers it: nothing is read after that.
  RequestReader reader_;
  std::mutex goneLock_;
  bool gone_ = false;
  std::function<void()> onGone_;  // run by the first clientGone()
};

// What the read step does after appending a read's bytes to the reader.
enum class ReadOutcome { handOver, cancel, readMore };

// A complete request is handed over (to be taken from `reader` by the task
// that answers it) whatever else the read reported; without one, the end of
// the peer's sending, an error, or more than maxBufferedBytes received end
// the connection; otherwise reading goes on.
ReadOutcome afterRead(const RequestReader& reader, ReadStatus status);

}  // namespace server
