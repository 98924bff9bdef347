/*
 * Checks isAuthorized and modelList by calling them directly, without a connection or the
 * process-wide settings, since both take what they need as arguments. The first runs through a
 * table of keys and headers, the second is compared as written JSON.
 */
#include "server/routing.h"

#include <gtest/gtest.h>

namespace server {
namespace {

// No value leaves the header out altogether, a different path from a header that is present but
// wrong. The name is in lower case because isAuthorized looks it up that way.
Request withAuthorization(std::optional<std::string> value) {
  Request request{.method = "GET", .path = "/v1/models"};
  if (value) request.headers["authorization"] = *value;
  return request;
}

// With an empty key the expected text would be just "Bearer ", so that header would match if empty
// keys were not refused first. The NUL case passes its length, 10, because a string built from the
// plain literal would stop at the NUL and be refused for its length before any byte is compared.
TEST(AccessCheck, LetsThroughOnlyTheBearerSchemeAndTheKey) {
  struct Case {
    const char* name;
    std::string key;
    std::optional<std::string> header;
    bool authorized;
  } cases[] = {
      {"the scheme and the key", "k3y", "Bearer k3y", true},
      {"no key configured", "", "Bearer ", false},
      {"no key configured, any header", "", "Bearer k3y", false},
      {"no header", "k3y", std::nullopt, false},
      {"the scheme in lower case", "k3y", "bearer k3y", false},
      {"two blanks after the scheme", "k3y", "Bearer  k3y", false},
      {"the key alone", "k3y", "k3y", false},
      {"the key in another case", "k3y", "Bearer K3Y", false},
      {"a longer key", "k3y", "Bearer k3yz", false},
      {"a prefix of the key", "k3y", "Bearer k3", false},
      {"the scheme alone", "k3y", "Bearer", false},
      {"a key with blanks inside", "a b", "Bearer a b", true},
      // Compared byte by byte to the end, wherever the first difference lies.
      {"the last byte differs", "k3y", "Bearer k3z", false},
      {"the first byte differs", "k3y", "Bearer x3y", false},
      {"a NUL in place of the last byte", "k3y", std::string("Bearer k3\0", 10), false},
      {"a byte above 127", "k3y", "Bearer k3\xf9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAuthorized(withAuthorization(c.header), c.key), c.authorized) << c.name;
  }
}

// Sorted keys give the text one fixed order to compare with, unlike the unordered form that
// responses use.
TEST(ModelList, HoldsTheModelOnlyWhenAvailable) {
  EXPECT_EQ(platform::json::write(modelList(completion::Availability::available),
                                  platform::json::KeyOrder::sorted),
            R"({"data":[{"id":"apple-intelligence","object":"model","owned_by":"apple"}],)"
            R"("object":"list","unavailable_reason":null})");
  EXPECT_EQ(platform::json::write(modelList(completion::Availability::modelNotReady),
                                  platform::json::KeyOrder::sorted),
            R"({"data":[],"object":"list","unavailable_reason":"model_not_ready"})");
}

}  // namespace
}  // namespace server
