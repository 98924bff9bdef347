#pragma once
// Whether the configured engine can answer with its model right now, in the
// shape of the on-device model's availability.
//
// - no engine configured: unavailable, appleIntelligenceNotEnabled;
// - the engine not reachable within the time limit, still loading (HTTP 503),
//   or its model list without the configured model: unavailable, modelNotReady;
// - any other answer to the model list: unavailable, other;
// - the configured model listed: available.

#include <chrono>
#include <string_view>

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
};

// Asks the engine afresh with GET <base URL>/models, waiting at most
// `limit`. Keeps no state; safe from any thread after configure(). Blocks the
// calling thread for the length of the request.
Availability availability(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// The availability that an answer of the engine to its model list means:
// `status` is the HTTP status, `body` the body, `model` the configured model.
Availability availabilityFromModelList(long status, std::string_view body, std::string_view model);

}  // namespace platform::model_engine
