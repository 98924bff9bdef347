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
// Whoever talks to the engine must also keep libcurl from using a proxy
// (CURLOPT_PROXY "" and CURLOPT_NOPROXY "*"), from following redirects and
// from speaking any protocol but http: the loopback check holds only for the
// URL as given.

#include <optional>
#include <string>
#include <string_view>

namespace platform::model_engine {

struct Engine {
  std::string baseUrl;  // as configured, without a trailing "/"
  std::string model;    // never empty
};

// True when `url` is an http URL whose host is 127.0.0.0/8, ::1 or localhost.
// Decided on the URL as libcurl parses it, so that the host checked is the
// host that would be connected to.
bool isLoopbackUrl(std::string_view url);

// Reads the two variables. Call once at start-up, before any other thread
// runs: it also initialises libcurl. When VESSIK_AI_ENGINE_URL is set but
// refused, or VESSIK_AI_ENGINE_MODEL is missing, it writes one line saying so
// on standard error and no engine is configured. Calling it again does nothing.
void configure();

// The engine that configure() accepted, or none. Safe from any thread after
// configure() has returned.
const std::optional<Engine>& configuredEngine();

}  // namespace platform::model_engine
