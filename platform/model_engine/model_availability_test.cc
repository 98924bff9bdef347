#include "platform/model_engine/model_availability.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/model_engine/engine.h"
#include "platform/testing/fake_engine/fake_engine.h"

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
      {"a name without a tag listed with :latest", 200, R"({"data":[{"id":"m:latest"}]})", true, O},
      {"a name listed with another tag only", 200, R"({"data":[{"id":"m:8b"}]})", false, R},
  };
  for (const auto& c : cases) {
    auto a = availabilityFromModelList(c.status, c.body, "m");
    EXPECT_EQ(a.available, c.available) << c.name;
    if (!c.available) {
      EXPECT_EQ(a.reason, c.reason) << c.name;
    }
  }
}

TEST(ModelList, NamesTheListedModelsWhenTheConfiguredOneIsNotAmongThem) {
  const std::string start =
      R"(model engine does not list the model "m" that VESSIK_AI_ENGINE_MODEL names; )";
  std::string many = R"({"data":[)";
  std::string shown;
  for (int i = 0; i < 25; ++i) {
    many += (i ? "," : "") + std::string(R"({"id":"n)") + std::to_string(i) + R"("})";
    if (i < 20) shown += (i ? ", " : "") + std::string("\"n") + std::to_string(i) + "\"";
  }
  many += "]}";
  struct Case {
    const char* name;
    long status;
    std::string body;
    std::optional<std::string> line;
  } cases[] = {
      {"another model", 200, R"({"data":[{"id":"m.gguf"}]})", start + R"(it lists "m.gguf")"},
      {"no models", 200, R"({"data":[]})", start + "it lists no models"},
      {"many models", 200, many, start + "it lists these 25: " + shown + ", ..."},
      // An engine's text reaches the terminal only as a JSON string.
      {"a name with control characters", 200, R"({"data":[{"id":"a\u001b[2Jb"}]})",
       start + R"(it lists "a\u001b[2Jb")"},
      {"the model listed", 200, R"({"data":[{"id":"m"}]})", std::nullopt},
      {"still loading", 503, "", std::nullopt},
      {"not a model list", 200, "<html>", std::nullopt},
  };
  Engine engine{.baseUrl = "http://127.0.0.1:1/v1", .model = "m"};
  for (const auto& c : cases) {
    EXPECT_EQ(missingModelLine(engine, availabilityFromModelList(c.status, c.body, "m")), c.line)
        << c.name;
  }
}

TEST(ModelList, TellsWhichIdWasListed) {
  struct Case {
    const char* configured;
    const char* body;
    const char* listed;
  } cases[] = {
      {"llama3.2", R"({"data":[{"id":"llama3.2:latest"}]})", "llama3.2:latest"},
      // The exact name wins, wherever it stands in the list.
      {"llama3.2", R"({"data":[{"id":"llama3.2:latest"},{"id":"llama3.2"}]})", "llama3.2"},
      {"llama3.2:latest", R"({"data":[{"id":"llama3.2:latest"}]})", "llama3.2:latest"},
      // A tagged name matches only itself.
      {"llama3.2:1b", R"({"data":[{"id":"llama3.2:1b:latest"},{"id":"llama3.2:1b"}]})",
       "llama3.2:1b"},
  };
  for (const auto& c : cases) {
    auto a = availabilityFromModelList(200, c.body, c.configured);
    EXPECT_TRUE(a.available) << c.body;
    EXPECT_EQ(a.listedModel, c.listed) << c.body;
  }
  EXPECT_FALSE(
      availabilityFromModelList(200, R"({"data":[{"id":"m:1b:latest"}]})", "m:1b").available);
}

// The engine is configured once per process, so one engine serves the tests
// below; each sets its script and starts from a forgotten list.
class ConfiguredEngine : public ::testing::Test {
 protected:
  static testing_support::FakeEngine& engine() {
    static auto* e = [] {
      auto* fake = new testing_support::FakeEngine(json::Value::object());
      // Trailing solidi are dropped once, when the setting is read.
      setenv("VESSIK_AI_ENGINE_URL", (fake->baseUrl() + "//").c_str(), 1);
      setenv("VESSIK_AI_ENGINE_MODEL", "llama3.2", 1);
      setenv("VESSIK_AI_ENGINE_KEY", "engine-key", 1);
      return fake;
    }();
    return *e;
  }
  // The settings as read once the engine runs.
  static const std::optional<Engine>& configuredEngine() {
    static const std::optional<Engine> read = [] {
      engine();
      return engineFromEnvironment().value();
    }();
    return read;
  }
  void play(const char* script) {
    engine().setScript(json::Value::parse(script));
    forgetAvailability();
  }
};

TEST_F(ConfiguredEngine, ReadsTheSettingsOnce) {
  play(R"({})");
  ASSERT_TRUE(configuredEngine());
  EXPECT_EQ(configuredEngine()->baseUrl, engine().baseUrl());
  EXPECT_EQ(configuredEngine()->model, "llama3.2");
  EXPECT_EQ(configuredEngine()->key, "engine-key");
}

TEST_F(ConfiguredEngine, SendsItsKeyAndAsksForTheListedId) {
  play(R"({"key":"engine-key","models":{"ids":["llama3.2:latest"]}})");
  auto a = availability(configuredEngine());
  EXPECT_TRUE(a.available);
  EXPECT_EQ(engine().lastAuthorization(), "Bearer engine-key");
  EXPECT_EQ(modelToAsk("llama3.2"), "llama3.2:latest");
  EXPECT_EQ(modelToAsk("another"), "another");

  // Refused for a wrong key, the list is an answer that cannot be used.
  play(R"({"key":"other-key","models":{"ids":["llama3.2:latest"]}})");
  a = availability(configuredEngine());
  EXPECT_FALSE(a.available);
  EXPECT_EQ(a.reason, UnavailableReason::other);
}

TEST_F(ConfiguredEngine, ReusesAFoundModelForASecondUntilForgotten) {
  using std::chrono::steady_clock;
  play(R"({"models":{"ids":["llama3.2"]}})");
  int before = engine().modelRequestCount();
  auto start = steady_clock::now();
  ASSERT_TRUE(availability(configuredEngine()).available);
  auto end = steady_clock::now();
  EXPECT_EQ(engine().modelRequestCount(), before + 1);

  // The fetch began between start and end, so at `end` it is at most
  // end - start old; only within the limit does reuse have to happen.
  if (end - start < reuseLimit) {
    EXPECT_TRUE(recentAvailability(configuredEngine(), end).available);
    EXPECT_EQ(engine().modelRequestCount(), before + 1);
  }
  // At least a limit old wherever it began: asked again, and that answer reused.
  EXPECT_TRUE(recentAvailability(configuredEngine(), end + reuseLimit).available);
  EXPECT_EQ(engine().modelRequestCount(), before + 2);
  EXPECT_TRUE(recentAvailability(configuredEngine(), end + reuseLimit).available);
  EXPECT_EQ(engine().modelRequestCount(), before + 2);

  // After a failure of the engine the list is asked for again at once.
  forgetAvailability();
  EXPECT_TRUE(recentAvailability(configuredEngine(), end + reuseLimit).available);
  EXPECT_EQ(engine().modelRequestCount(), before + 3);
}

TEST_F(ConfiguredEngine, NeverReusesAModelThatWasNotThere) {
  play(R"({"models":{"ids":["another"]}})");
  auto now = std::chrono::steady_clock::now();
  int before = engine().modelRequestCount();
  EXPECT_FALSE(recentAvailability(configuredEngine(), now).available);
  EXPECT_FALSE(recentAvailability(configuredEngine(), now).available);
  EXPECT_EQ(engine().modelRequestCount(), before + 2);
}

}  // namespace
}  // namespace platform::model_engine
