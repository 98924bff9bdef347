#pragma once
// Whether the configured engine can answer with its model right now, in the
// shape of the on-device model's availability.
//
// - no engine configured: unavailable, appleIntelligenceNotEnabled;
// - the engine not reachable within the time limit, still loading (HTTP 503),
//   or its model list without the configured model: unavailable, modelNotReady;
// - any other answer to the model list: unavailable, other;
// - the configured model listed: available. A name without a tag ("llama3.2")
//   is also listed as NAME:latest, the form Ollama lists its models in.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model_engine/engine.h"

namespace platform::model_engine {

enum class UnavailableReason {
  deviceNotEligible,
  appleIntelligenceNotEnabled,
  modelNotReady,
  other
};

struct Availability {
  bool available = false;
  UnavailableReason reason = UnavailableReason::other;  // meaningful only when not available
  std::string listedModel;  // when available: the id the list holds for the configured model
  // When the engine answered with a model list that lacks the configured
  // model: the ids it does list, in its order (perhaps none).
  std::optional<std::vector<std::string>> othersListed;
};

// How long a fetched answer may be used again by recentAvailability().
inline constexpr auto reuseLimit = std::chrono::seconds(1);
// How long a fetch of the model list may take.
inline constexpr auto listLimit = std::chrono::milliseconds(2000);

// Asks `engine` afresh with GET <base URL>/models, waiting at most `limit`,
// and remembers the answer for recentAvailability() and modelToAsk(); no
// engine is appleIntelligenceNotEnabled. Safe from any thread. Blocks the
// calling thread for the length of the request.
Availability availability(const std::optional<Engine>& engine,
                          std::chrono::milliseconds limit = listLimit);

// The answer of a fetch made at most reuseLimit before `now` that found the
// model, unless forgetAvailability() was called since; otherwise fetches
// afresh as availability() does. Only an available model is reused, so an
// engine that is not ready is asked again at once.
Availability recentAvailability(
    const std::optional<Engine>& engine,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// What recentAvailability() would answer without asking the engine: the
// answer of a fetch of the last reuseLimit that found the model, if there is
// one; no engine is appleIntelligenceNotEnabled. Never blocks.
std::optional<Availability> reusableAvailability(
    const std::optional<Engine>& engine,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// True when the latest fetch, however old, found the model: then the next
// answer may well be given, and its check need not come first.
bool lastFetchFoundModel();

// Makes the next recentAvailability() fetch afresh; called after any failure
// of the engine.
void forgetAvailability();

// The id to ask the engine for: the one listed for the configured model by
// the latest fetch that found it, else the configured name.
std::string modelToAsk(std::string_view configured);

// The one line (without its line feed) that tells a user whose engine does
// not list the configured model which models it does list, and where to
// name one; none when `availability` is no such case. The ids are written as
// JSON strings, so that an engine's text cannot act on a terminal.
std::optional<std::string> missingModelLine(const Engine& engine, const Availability& availability);

// The availability that an answer of the engine to its model list means:
// `status` is the HTTP status, `body` the body, `model` the configured model.
Availability availabilityFromModelList(long status, std::string_view body, std::string_view model);

}  // namespace platform::model_engine
