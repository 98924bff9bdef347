#include "completion/availability.h"

#include "platform/model_engine/model_availability.h"

namespace completion {

std::string availability() {
  // The engine stand-in runs on every supported system, so there is no
  // operating-system version to test and "unsupported_os" never arises here.
  using platform::model_engine::UnavailableReason;
  auto state = platform::model_engine::availability();
  if (state.available) return "available";
  switch (state.reason) {
    case UnavailableReason::deviceNotEligible:
      return "device_not_eligible";
    case UnavailableReason::appleIntelligenceNotEnabled:
      return "not_enabled";
    case UnavailableReason::modelNotReady:
      return "model_not_ready";
    case UnavailableReason::other:
      break;
  }
  return "unavailable";
}

}  // namespace completion
