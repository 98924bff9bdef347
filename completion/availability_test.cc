#include "completion/availability.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/model_engine/engine.h"

namespace completion {
namespace {

TEST(Availability, WithoutAnEngineTheModelIsNotEnabled) {
  unsetenv("VESSIK_AI_ENGINE_URL");
  platform::model_engine::configure();
  EXPECT_EQ(word(availability()), "not_enabled");
  EXPECT_EQ(word(recentAvailability()), "not_enabled");
}

TEST(Availability, EachValueHasItsWord) {
  struct Case {
    Availability availability;
    const char* word;
  } cases[] = {
      {Availability::available, "available"},
      {Availability::unsupportedOs, "unsupported_os"},
      {Availability::deviceNotEligible, "device_not_eligible"},
      {Availability::notEnabled, "not_enabled"},
      {Availability::modelNotReady, "model_not_ready"},
      {Availability::unavailable, "unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(word(c.availability), c.word);
}

}  // namespace
}  // namespace completion
