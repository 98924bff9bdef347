#include "speech/speech_status.h"

#include <gtest/gtest.h>

namespace {

TEST(Permission, NamesEachStatusAndCountsUnknownOnesAsDenied) {
  struct Case {
    int status;
    const char* word;
  };
  const Case cases[] = {
      {0, "not_determined"}, {1, "denied"},  {2, "restricted"}, {3, "authorized"},
      {4, "denied"},         {99, "denied"}, {-1, "denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(speech::permission(c.status), c.word) << c.status;
}

}  // namespace
