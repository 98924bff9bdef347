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
// Every request to the engine is made with engineRequest(), which keeps
// libcurl from using a proxy, from following redirects and from speaking any
// protocol but http: the loopback check holds only for the URL as given.

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::model_engine {

struct Engine {
  std::string baseUrl;             // as configured, without a trailing "/"
  std::string model;               // never empty
  std::optional<std::string> key;  // sent as a bearer token when present
};

// Gives the handle back to its thread's spare slot, where the next request
// on the thread takes it up again, or frees it when the slot is taken.
struct EasyDeleter {
  void operator()(CURL* c) const;
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One libcurl transfer, with the header list it points to.
struct EngineRequest {
  std::unique_ptr<CURL, EasyDeleter> curl;
  std::unique_ptr<curl_slist, ListDeleter> headers;
};

struct Timeouts {
  std::chrono::milliseconds connect;
  std::optional<std::chrono::milliseconds>
      whole;  // none: the transfer may take as long as it takes
};

// A libcurl handle for <baseUrl><path> on `engine`: http only, no proxy
// whatever the environment says, no redirects, no signals, the time limits
// of `timeouts`, and `headers` plus the engine's key. The caller adds the
// method, body and callbacks and performs it. Fails only when libcurl cannot
// make a handle. Safe from any thread.
std::expected<EngineRequest, std::string> engineRequest(
    const Engine& engine, std::string_view path, Timeouts timeouts,
    std::initializer_list<const char*> headers = {});

// True when `url` is an http URL whose host is 127.0.0.0/8, ::1 or localhost.
// Decided on the URL as libcurl parses it, so that the host checked is the
// host that would be connected to.
bool isLoopbackUrl(std::string_view url);

// Reads the three variables. Call once at start-up, before any other thread
// runs. When VESSIK_AI_ENGINE_URL is set but refused, or
// VESSIK_AI_ENGINE_MODEL is missing, it writes one line saying so on standard
// error and no engine is configured. Calling it again does nothing.
void configure();

// The engine that configure() accepted, or none. Safe from any thread after
// configure() has returned.
const std::optional<Engine>& configuredEngine();

}  // namespace platform::model_engine
