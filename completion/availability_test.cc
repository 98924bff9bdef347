/*
 * Checks the words given for the model's state: first through both queries with no engine set,
 * then straight from the enumeration values, because no engine state translates to unsupportedOs.
 */
#include "completion/availability.h"

#include <gtest/gtest.h>

namespace completion {
namespace {

TEST(Availability, WithoutAnEngineTheModelIsNotEnabled) {
  EXPECT_EQ(word(availability(std::nullopt)), "not_enabled");
  EXPECT_EQ(word(recentAvailability(std::nullopt)), "not_enabled");
}

// The table is written by hand, so a new enumeration value goes unchecked until it has a row.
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
