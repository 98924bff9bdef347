#include "completion/availability.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/model_engine/engine.h"

namespace completion {
namespace {

TEST(Availability, WithoutAnEngineTheModelIsNotEnabled) {
  unsetenv("VESSIK_AI_ENGINE_URL");
  platform::model_engine::configure();
  EXPECT_EQ(availability(), "not_enabled");
}

}  // namespace
}  // namespace completion
