#pragma once
// A scripted chat-completions engine on 127.0.0.1, for tests and for trying the
// server without a real engine. It plays the engine only: it answers the model
// list and chat-completion requests the way local engines do on the wire, from a
// script, and records what it was sent.
//
// Script (one JSON object; every member optional):
//
//   "models": {                      the answer to GET .../models
//     "status": 200,                 HTTP status (default 200)
//     "ids": ["fake-model"],         listed as {"object":"list","data":[{"id":..}]};
//                                    when given, a chat request for a model that
//                                    is not among them is refused as Ollama
//                                    refuses it (HTTP 404 "model ... not found")
//     "body": "..." or {...},        instead of "ids": sent as is (a string verbatim,
//                                    any other JSON value written compactly)
//     "delay_ms": 0                  pause before answering
//   },
//   "key": "secret",                 when given, every request without
//                                    "Authorization: Bearer secret" gets a 401
//   "chat": ANSWER, or [ANSWER, ...] the answer to POST .../chat/completions; a list
//                                    gives one answer per request in order, the last
//                                    one repeated
//   "slots": 1,                      at most this many chat answers at once; one more
//                                    is refused the way llama.cpp refuses when no
//                                    slot is free (HTTP 503 "no slot available").
//                                    A slot is free again as the answer's last
//                                    event ("data: [DONE]") or whole body is sent,
//                                    or when its client closes the transfer
//   "chat_when": [                   checked first: the answer of the first entry whose
//     {"prompt_contains": "text",    text occurs in the content of the request's last
//      "answer": ANSWER}, ...]       message; "chat" answers when none matches
//
//   ANSWER: {
//     "status": 200,                 any other status sends "body" with it and stops
//     "body": "..." or {...},        e.g. {"error":{"message":..,"type":..,"code":..}}
//     "delay_ms": 0,                 pause before the response head
//     "events": [STEP, ...],         the streamed answer, played in order; or, instead:
//     "deltas": ["Hel", "lo"],       shorthand: a role chunk, one content chunk each,
//     "finish_reason": "stop",       a chunk with this finish reason (null: none),
//     "done": true,                  and "data: [DONE]" (false: none)
//     "framing": "chunked"           "chunked" (default) or "close": the stream is
//   }                                ended by closing the connection
//
//   STEP: {"role": "assistant"}      a chunk whose delta holds the role
//         {"delta": "text"}          a chunk whose delta holds this content
//         {"finish": "stop"}         a chunk with an empty delta and this finish reason
//         {"done": true}             data: [DONE]
//         {"error": {...}}           data: {"error": {...}}
//         {"raw": "text"}            these bytes as they are (a malformed event, say)
//         {"delay_ms": 50}           a pause
//         {"hold": true}             a pause until the test gives a release
//                                    (release(), or GET /__release), each
//                                    release letting one hold pass
//         {"drop": true}             the connection is closed at once, in the middle
//                                    of the transfer, and the answer ends
//         {"until_closed": true}     a pause until the client closes the connection,
//                                    which ends the answer
//
// A chat transfer that its client closes before the answer has ended (an
// "until_closed" step that sees the close, or a write that fails) is counted
// as a closed transfer, once its slot is free again.
// A request without "stream": true gets the plain chat.completion object made of
// the concatenated deltas and the finish reason. GET /__last-request answers the
// body of the latest chat-completion request (404 before the first one);
// GET /__release gives one release to the "hold" steps.
// One request per connection; every answer ends by closing it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/json.h"

namespace testing_support {

class FakeEngine {
 public:
  // Listens on 127.0.0.1:`port` (0: a port the system chooses) and serves on
  // threads of its own until destroyed. Throws std::runtime_error when the
  // listening socket cannot be made.
  explicit FakeEngine(platform::json::Value script, int port = 0);
  // Stops listening, cuts every open connection (pauses end at once) and
  // returns only when no thread touches the engine any more.
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  int port() const;
  // Lets one "hold" step, now waiting or still to come, pass. Thread-safe.
  void release();
  // "http://127.0.0.1:<port>/v1", the form of VESSIK_AI_ENGINE_URL.
  std::string baseUrl() const;

  // Replaces the script for requests that arrive from now on; the list of
  // answers starts again at its first element, and releases not yet taken
  // are dropped. Thread-safe.
  void setScript(platform::json::Value script);

  // The body of the latest chat-completion request, empty before the first. Thread-safe.
  std::string lastChatRequest() const;
  // The Authorization header of the latest request of any kind, empty when it had none.
  std::string lastAuthorization() const;
  int chatRequestCount() const;
  int modelRequestCount() const;

  // Waits until chatRequestCount() is at least `count`, at most `limit`;
  // false when it is not by then. Thread-safe.
  bool waitForChatRequests(int count, std::chrono::milliseconds limit) const;
  // How many chat transfers their client closed before the answer ended.
  // Thread-safe.
  int closedTransferCount() const;
  // Waits until closedTransferCount() is at least `count`, at most `limit`;
  // false when it is not by then. Thread-safe.
  bool waitForClosedTransfers(int count, std::chrono::milliseconds limit) const;
  // When the latest closed transfer was seen closed.
  std::chrono::steady_clock::time_point lastClosedTransferAt() const;

  struct State;  // shared with the engine's threads, which may outlive a call

 private:
  std::shared_ptr<State> state_;
};

// Reads a script file: a JSON object, or a description of what is wrong with it.
std::expected<platform::json::Value, std::string> readScript(const std::filesystem::path& path);

}  // namespace testing_support
