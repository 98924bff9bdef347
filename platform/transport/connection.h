#pragma once
// One accepted TCP connection.
//
// Every handler and completion of a connection runs on the queue given to
// start(), which must run its handlers one at a time, in the order they were
// posted (each executor of the global queue does), so they need no lock among
// themselves. The operations themselves may be called from any thread once
// start() has been called.
//
// Ownership: pending operations hold the connection; the state handler is
// released once the connection has reported `cancelled`, so a handler that
// holds the connection's owner does not keep it alive beyond that.

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::transport {

enum class ConnectionState { ready, failed, cancelled };

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `error` is the transport's description of the failure for `failed`, empty otherwise.
  using StateHandler = std::function<void(ConnectionState state, const std::string& error)>;
  // The bytes read (possibly none), whether the peer has finished sending, and
  // an error or none.
  using ReceiveCompletion =
      std::function<void(std::string bytes, bool isComplete, std::optional<std::string> error)>;
  using SendCompletion = std::function<void(std::optional<std::string> error)>;

  // Takes over a connected, non-blocking socket; the listener makes these.
  Connection(int descriptor, asio::ip::tcp protocol);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Install before start(). Reports `failed` once when a read or write breaks,
  // and `cancelled` once after cancel() has closed the connection.
  void setStateHandler(StateHandler handler);

  // Moves the connection onto `queue`, a serial executor, and reports `ready`
  // there; then runs `then`, when given, on the queue.
  void start(const asio::any_io_executor& queue, std::function<void()> then = nullptr);

  // Reads once: the completion runs once with at least 1 and at most
  // `maximum` bytes, or with the end of the peer's sending, or with an error. Bytes arrive in
  // order, without loss or repetition. Post the next read only after the completion has run.
  void receive(std::size_t maximum, ReceiveCompletion completion);

  // Writes `content`: at once on the calling thread when no earlier write is
  // still waiting and the connection has not been cancelled, as far as the
  // socket takes it; the rest, and every write behind it, is queued and
  // written by the connection's queue. Writes leave in the order of the
  // calls, each whole; the completion, when given, runs once on the queue,
  // after the bytes were taken by the transport, or with the error that made
  // the write fail. The stream is not ended: more writes may follow. Once the
  // connection has failed nothing more is written: writes still queued, and
  // every later one, complete at once with the failure.
  void send(std::string content, SendCompletion completion);

  // Closes the connection. Writes already queued still go out whole. The
  // close is graceful: the sending side is shut down after the last write (at
  // once, on the calling thread, when nothing is queued). A socket that holds
  // no unread input is then closed; otherwise input is read and thrown away
  // until the peer closes or a short grace time has passed, because closing a
  // socket that still holds unread input makes the kernel reset the
  // connection, which can destroy an answer that is still on its way to the
  // peer. A connection that has failed is closed
  // at once instead, as soon as a write in progress has completed. Then
  // `cancelled` is reported and the state handler released.
  void cancel();

  // The socket, for a wait elsewhere that is to notice the peer's end; it
  // stays open until cancel() has closed the connection. Only to be polled
  // or peeked at: reads and writes go through the connection.
  int descriptor() const { return socketDescriptor_; }

 private:
  struct Write {
    std::string bytes;
    SendCompletion completion;
  };

  // Where the connection is in its life. Only the queue changes it, and the
  // failure beside it, holding sendLock_ because send() reads both from other
  // threads.
  enum class Phase {
    open,
    cancelling,  // the cancel has reached the queue: the close follows the last write
    closing,     // shut down for sending; input is thrown away until the peer closes
    closed,
  };

  void read(std::size_t maximum, ReceiveCompletion completion);
  // Adds `write` behind the others, with sendLock_ held; true when nothing
  // was being written, so that the caller is to start writing.
  bool enqueue(Write write);
  // Adds `write` and, on the connection's queue, starts writing if idle.
  void queueWrite(Write write);
  void writeNext();
  bool isWriting();
  // Completes every queued write with `why`, none of them written.
  void completePendingWrites(const std::string& why);
  // After a failure: the queued writes fail, and a cancelled connection closes.
  void afterFailure();
  void closeGracefully();
  void discardInput();
  void finish();
  void reportFailure(const std::error_code& error);
  void setPhase(Phase phase);
  // A read or write broke: nothing more is written.
  bool broken() const { return failure_.has_value(); }
  bool cancelSeen() const { return phase_ >= Phase::cancelling; }

  int descriptor_;  // until start() hands it to socket_
  // What callers off the queue write to directly; open until the close,
  // which only follows cancel(), after which nobody writes directly.
  const int socketDescriptor_;
  asio::ip::tcp protocol_;
  asio::any_io_executor queue_;
  std::optional<asio::ip::tcp::socket> socket_;
  std::unique_ptr<char[]> scratch_;  // the first part of each read lands here
  std::optional<asio::steady_timer> grace_;
  StateHandler stateHandler_;
  // Guards what callers of send() off the queue read or change: the queued
  // writes, the request to cancel, and the phase with its failure.
  std::mutex sendLock_;
  // The queue writes the front, or is about to; it stays in place meanwhile.
  std::deque<Write> writes_;
  // Set by cancel() on the calling thread, before the cancel reaches the
  // queue, because from then on no write may go out directly: the queue may
  // close the socket at any time.
  bool cancelRequested_ = false;
  Phase phase_ = Phase::open;
  std::optional<std::string> failure_;  // the description reported with `failed`
};

}  // namespace platform::transport
