/*
 * Checks the word for each authorization status with a table that includes numbers outside the
 * enumeration. It calls only the overload that takes a status, so the result does not depend on
 * the machine's own consent decisions.
 */
#include "speech/speech_status.h"

#include <gtest/gtest.h>

namespace {

using Status = platform::speech_recognition::AuthorizationStatus;

TEST(Permission, NamesEachStatusAndCountsUnknownOnesAsDenied) {
  struct Case {
    Status status;
    const char* word;
  };
  const Case cases[] = {
      {Status::notDetermined, "not_determined"},
      {Status::denied, "denied"},
      {Status::restricted, "restricted"},
      {Status::authorized, "authorized"},
      // Values the platform may add later.
      {static_cast<Status>(4), "denied"},
      {static_cast<Status>(99), "denied"},
      {static_cast<Status>(-1), "denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speech::permission(c.status), c.word) << static_cast<int>(c.status);
  }
}

}  // namespace
