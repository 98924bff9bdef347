#pragma once
// The availability word: whether the model can be used on this machine now.

#include <optional>
#include <string>
#include <string_view>

#include "platform/model_engine/engine.h"

namespace completion {

// The engine that plays the model, or none.
using EngineSetting = std::optional<platform::model_engine::Engine>;

enum class Availability {
  available,
  unsupportedOs,
  deviceNotEligible,
  notEnabled,
  modelNotReady,
  unavailable,  // for any other reason
};

// The word written out for `availability`: "available", "unsupported_os",
// "device_not_eligible", "not_enabled", "model_not_ready" or "unavailable".
std::string_view word(Availability availability);

// Asks the model played by `engine` afresh on every call (the answer may
// change while the server runs) and keeps no state. Safe from any thread;
// blocks the caller while the model engine is asked, at most about two
// seconds.
Availability availability(const EngineSetting& engine);

// availability(), with the line (without its line feed) that start-up writes
// to standard error when the engine answers but does not list the
// configured model: the models it does list.
struct StartupAvailability {
  Availability availability;
  std::optional<std::string> missingModel;
};
StartupAvailability startupAvailability(const EngineSetting& engine);

// The same, except that the engine's answer of the last second may be used
// again, as long as no answer has failed since: for the check before every
// answer, which would otherwise cost the engine a round trip per request.
Availability recentAvailability(const EngineSetting& engine);

// What recentAvailability() would answer without asking the engine, if it
// can. Never blocks.
std::optional<Availability> reusableAvailability(const EngineSetting& engine);

// True when the engine's latest answer, however old, found the model.
bool lastFoundAvailable();

}  // namespace completion
