/*
 * Translates the model engine's availability state into the endpoint's own Availability, and that
 * into its fixed word. The queries that return a state all pass it through fromEngine(), so one
 * engine state gives the same word whichever query found it. Nothing is remembered here between
 * calls.
 */
#include "completion/availability.h"

#include "platform/model_engine/model_availability.h"

namespace completion {
namespace {

Availability fromEngine(const platform::model_engine::Availability& state) {
  // The engine stand-in runs on every supported system, so there is no
  // operating-system version to test and unsupportedOs never arises here.
  using platform::model_engine::UnavailableReason;
  // The reason counts only when the model is not available.
  if (state.available) return Availability::available;
  switch (state.reason) {
    case UnavailableReason::deviceNotEligible:
      return Availability::deviceNotEligible;
    case UnavailableReason::appleIntelligenceNotEnabled:
      return Availability::notEnabled;
    case UnavailableReason::modelNotReady:
      return Availability::modelNotReady;
    case UnavailableReason::other:
      break;
  }
  // Reached for `other` and for a reason value that has no case above.
  return Availability::unavailable;
}

}  // namespace

// The views refer to string literals, so they stay valid after the call.
std::string_view word(Availability availability) {
  switch (availability) {
    case Availability::available:
      return "available";
    case Availability::unsupportedOs:
      return "unsupported_os";
    case Availability::deviceNotEligible:
      return "device_not_eligible";
    case Availability::notEnabled:
      return "not_enabled";
    case Availability::modelNotReady:
      return "model_not_ready";
    case Availability::unavailable:
      break;
  }
  return "unavailable";
}

Availability availability(const EngineSetting& engine) {
  return fromEngine(platform::model_engine::availability(engine));
}

StartupAvailability startupAvailability(const EngineSetting& engine) {
  // Asked once for both fields, so that the state and the line describe the same answer.
  auto found = platform::model_engine::availability(engine);
  return {fromEngine(found),
          engine ? platform::model_engine::missingModelLine(*engine, found) : std::nullopt};
}

Availability recentAvailability(const EngineSetting& engine) {
  return fromEngine(platform::model_engine::recentAvailability(engine));
}

bool lastFoundAvailable() { return platform::model_engine::lastFetchFoundModel(); }

std::optional<Availability> reusableAvailability(const EngineSetting& engine) {
  auto known = platform::model_engine::reusableAvailability(engine);
  // Nothing known is not the same as unavailable: answer() refuses at once on the latter, but on
  // nullopt goes on to lastFoundAvailable().
  if (!known) return std::nullopt;
  return fromEngine(*known);
}

}  // namespace completion
