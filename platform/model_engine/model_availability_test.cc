#include "platform/model_engine/model_availability.h"

#include <gtest/gtest.h>

namespace platform::model_engine {
namespace {

TEST(ModelList, MapsTheEnginesAnswer) {
  auto R = UnavailableReason::modelNotReady;
  auto O = UnavailableReason::other;
  struct Case {
    const char* name;
    long status;
    const char* body;
    bool available;
    UnavailableReason reason;
  } cases[] = {
      {"the model listed", 200, R"({"object":"list","data":[{"id":"other"},{"id":"m"}]})", true, O},
      {"the model absent", 200, R"({"data":[{"id":"other"}]})", false, R},
      {"an empty list", 200, R"({"data":[]})", false, R},
      {"still loading", 503, R"({"error":{"message":"Loading model"}})", false, R},
      {"the id in another case", 200, R"({"data":[{"id":"M"}]})", false, R},
      {"a list without data", 200, R"({"object":"list"})", false, O},
      {"data that is not an array", 200, R"({"data":{"id":"m"}})", false, O},
      {"an entry that is not an object", 200, R"({"data":["m"]})", false, O},
      {"not JSON", 200, "<html>", false, O},
      {"a top-level array", 200, R"([{"id":"m"}])", false, O},
      {"not found", 404, R"({"data":[{"id":"m"}]})", false, O},
      {"a server error", 500, "", false, O},
  };
  for (const auto& c : cases) {
    auto a = availabilityFromModelList(c.status, c.body, "m");
    EXPECT_EQ(a.available, c.available) << c.name;
    if (!c.available) {
      EXPECT_EQ(a.reason, c.reason) << c.name;
    }
  }
}

}  // namespace
}  // namespace platform::model_engine
