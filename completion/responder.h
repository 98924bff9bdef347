#pragma once
// What the chat-completions endpoint needs of the connection it answers on.
//
// The server's exchange implements it; the endpoint knows nothing else of
// the server. Every call returns at once and is safe from any thread.

#include <functional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace completion {

class Responder {
 public:
  virtual ~Responder() = default;

  // Writes `bytes`. Writes leave in the order of the calls, each whole, and
  // do not end the answer. `then`, when given, runs exactly once after the
  // bytes were taken or the write failed (the failure is not reported); the
  // responder stays alive until it has run.
  virtual void send(std::string bytes, std::function<void()> then) = 0;

  // Writes one complete JSON response with `status`, then closes.
  virtual void respond(int status, const platform::json::Value& value) = 0;

  // Begins a streamed answer: writes the head of an event stream, then
  // `firstEvents`, in one write. Every later part of the stream goes out
  // with send(), and the stream ends when the responder is closed.
  virtual void beginStream(std::string_view firstEvents) = 0;

  // Closes, after everything already written.
  virtual void cancel() = 0;

  // Runs `action` once, on any thread, when the client has gone: a write to
  // it failed, or its connection ended or broke; at once, on the calling
  // thread, when that has happened already. It may also run once the answer
  // has been closed. Called at most once per answer.
  virtual void whenGone(std::function<void()> action) = 0;

  // The client connection's socket, for a wait that is to notice the
  // client's end itself (TransferStop::watch()); open until the responder
  // closes, and only to be polled or peeked at.
  virtual int clientSocket() const = 0;
};

// {"error":{"message":<message>,"code":<code>}}, the shape of every error
// answer, in a response or in a stream event.
platform::json::Value errorBody(std::string_view message, std::string_view code);

}  // namespace completion
