#pragma once
// Which local model engine stands in for the on-device model.
//
// The engine is a chat-completions server that the user runs. It is named by
// two environment variables: VESSIK_AI_ENGINE_URL, its base URL (such as
// "http://127.0.0.1:8080/v1"), and VESSIK_AI_ENGINE_MODEL, the model to ask it
// for. Only http URLs whose host is a loopback address (127.0.0.0/8, ::1 or
// "localhost") are accepted, so that nothing ever leaves the computer; any
// other URL counts as no engine at all.
//
// VESSIK_AI_ENGINE_KEY, when set, is sent to the engine as
// "Authorization: Bearer <key>"; it is never written anywhere else.
//
// Every request to the engine is made with callEngine(), which keeps the HTTP
// client from using a proxy, from following redirects and from speaking any
// protocol but http: the loopback check holds only for the URL as given.

#include <chrono>
#include <expected>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::model_engine {

struct Engine {
  std::string baseUrl;             // as configured, without a trailing "/"
  std::string model;               // never empty
  std::optional<std::string> key;  // sent as a bearer token when present
};

struct Timeouts {
  std::chrono::milliseconds connect;
  std::optional<std::chrono::milliseconds>
      whole;  // none: the transfer may take as long as it takes
};

// Ends a transfer from another thread: the connection to the engine is
// closed at once, so that the engine stops working for nobody and its slot is
// free. A stop given before the transfer starts keeps it from starting.
class TransferStop {
 public:
  TransferStop() = default;
  TransferStop(const TransferStop&) = delete;
  TransferStop& operator=(const TransferStop&) = delete;

  // Safe from any thread, any number of times.
  void stop();
  bool stopped() const;

  // Also stops the transfer when the peer of `socket` (a connected socket
  // that stays open for the transfer's length) closes or resets it, seen by
  // the transfer's own wait, without a thread of its own. Input waiting on
  // the socket ends the watch, which only peeks at it. Before the transfer.
  void watch(int socket) { watched_ = socket; }
  int watched() const { return watched_; }

 private:
  friend struct StopBinding;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  void* waiting_ = nullptr;  // the transfer's event loop, to be woken
  int watched_ = -1;
};

// One request to the engine: <baseUrl><path>, a POST of `body` when there is
// one and a GET otherwise, with `headers` (such as "Accept: text/plain") and
// the engine's key. `stop`, when given, must outlive the call, and
// `requestSent`, when given, is called on the calling thread once the whole
// request has gone out (only with a `stop`).
struct EngineCall {
  std::string_view path;
  Timeouts timeouts;
  std::initializer_list<const char*> headers = {};
  std::optional<std::string_view> body;
  TransferStop* stop = nullptr;
  const std::function<void()>* requestSent = nullptr;
};

// How a request ended.
struct EngineReply {
  enum class End {
    complete,     // the whole answer arrived
    stopped,      // the receiver stopped it
    cancelled,    // its TransferStop ended it
    unreachable,  // no connection, or no answer before the time limit
    brokeOff,     // anything else that ended it early
  };
  End end = End::complete;
  long status = 0;          // the HTTP status; 0 when none arrived
  std::string description;  // unless complete: the HTTP client's words for what ended it
};

// Takes each piece of the answer's body as it arrives, with the answer's
// HTTP status; false stops the transfer.
using BodyReceiver = std::function<bool(long status, std::string_view bytes)>;

// Makes `call` to `engine` and hands its answer's body to `receive`, on the
// calling thread, blocking until the answer has ended. Http only, no proxy
// whatever the environment says, no redirects, no signals; the connection is
// closed at the end. Fails only when the HTTP client cannot be set up. Safe
// from any thread.
std::expected<EngineReply, std::string> callEngine(const Engine& engine, const EngineCall& call,
                                                   const BodyReceiver& receive);

// True when `url` is an http URL whose host is 127.0.0.0/8, ::1 or localhost.
// Decided on the URL as libcurl parses it, so that the host checked is the
// host that would be connected to.
bool isLoopbackUrl(std::string_view url);

// The engine that VESSIK_AI_ENGINE_URL, VESSIK_AI_ENGINE_MODEL and
// VESSIK_AI_ENGINE_KEY name: none when VESSIK_AI_ENGINE_URL is unset or
// empty; the line (without its line feed) that says why the engine is
// ignored when the URL is refused or VESSIK_AI_ENGINE_MODEL is missing. The
// one place that reads them. Called at start-up, before other threads run: it
// also sets up the HTTP client, whose global set-up is not thread-safe.
std::expected<std::optional<Engine>, std::string> engineFromEnvironment();

}  // namespace platform::model_engine
