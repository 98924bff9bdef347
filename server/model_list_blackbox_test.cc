// The model list and the ready line against a scripted engine on loopback.
#include <gtest/gtest.h>

#include "platform/testing/fake_engine/fake_engine.h"
#include "server/test_support/running_server.h"
#include "server/test_support/server_process.h"

namespace server_testing {
namespace {

using platform::json::Value;
using testing_support::ReservedPort;

// The whole body is compared as one string, so field order, spacing and the null reason all count.
// The id stays the same whatever the engine calls its model: "fake-model" never appears in it.
const std::string listed =
    R"({"object":"list","data":[{"id":"apple-intelligence","object":"model","owned_by":"apple"}],)"
    R"("unavailable_reason":null})";

// The word goes in without JSON escaping, so it must hold no quote or backslash. "model_not_ready"
// gives an empty data array and "unavailable_reason":"model_not_ready".
std::string unavailable(const std::string& word) {
  return R"({"object":"list","data":[],"unavailable_reason":")" + word + R"("})";
}

// The bearer key must equal the VESSIK_AI_KEY that each test sets. The status is checked here for
// every caller, because a list without a model is still answered with 200.
std::string modelsBody(std::uint16_t port) {
  auto response =
      parseResponse(exchange(port, "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer k\r\n\r\n"));
  EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
  return response.body;
}

// Each case gets its own engine and server, and its word is checked twice: in the ready line,
// which reflects the check at start-up, and in a list requested afterwards.
TEST(ModelList, ShowsWhatTheEngineSays) {
  // The shared start of the message. Cases append what the engine listed instead, which differs in
  // wording for none, one and several models.
  const std::string notListed =
      R"(model engine does not list the model "fake-model" that VESSIK_AI_ENGINE_MODEL names; )";
  struct Case {
    const char* name;
    Value models;
    std::string word;
    // Left out, it stays empty, and the case then demands that nothing is written: an engine that
    // is loading, slow or answers nonsense is reported by the word alone.
    std::string error = "";  // standard error at start-up
  } cases[] = {
      {"the model listed", {{"ids", {"other", "fake-model"}}}, "available"},
      // What llama.cpp's server lists when started without --alias.
      {"the model absent",
       {{"ids", {"fake-model.gguf"}}},
       "model_not_ready",
       notListed + R"(it lists "fake-model.gguf")" + "\n"},
      {"the model absent among several",
       {{"ids", {"llama3.2:1b", "qwen2.5:0.5b"}}},
       "model_not_ready",
       notListed + R"(it lists these 2: "llama3.2:1b", "qwen2.5:0.5b")" + "\n"},
      {"no models",
       {{"ids", Value::array()}},
       "model_not_ready",
       notListed + "it lists no models\n"},
      {"still loading",
       {{"status", 503}, {"body", R"({"error":{"message":"Loading model"}})"}},
       "model_not_ready"},
      {"not a model list", {{"body", "<html>nonsense</html>"}}, "unavailable"},
      {"no such route", {{"status", 404}, {"body", "not found"}}, "unavailable"},
      // The engine answers too late: the check gives up instead of waiting.
      {"slower than the time limit",
       {{"ids", {"fake-model"}}, {"delay_ms", 5000}},
       "model_not_ready"},
  };
  for (const auto& c : cases) {
    // Declared before the server, so it is destroyed after it and can answer both the start-up
    // check and the list request.
    testing_support::FakeEngine engine(Value{{"models", c.models}});
    auto server = startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "k"},
                                           {"VESSIK_AI_ENGINE_URL", engine.baseUrl()},
                                           {"VESSIK_AI_ENGINE_MODEL", "fake-model"}});
    EXPECT_EQ(server.readyLine,
              "listening on 127.0.0.1:" + server.reserved->text() + " (" + c.word + ")")
        << c.name;
    EXPECT_EQ(modelsBody(server.port()), c.word == "available" ? listed : unavailable(c.word))
        << c.name;
    // Read after the list request and compared whole, so a message repeated for that request would
    // show up as a second line.
    EXPECT_EQ(server.process->errorSoFar(), c.error) << c.name;
  }
}

TEST(ModelList, AsksTheEngineAfreshEachTime) {
  testing_support::FakeEngine engine(Value{{"models", {{"status", 503}}}});
  // A base URL that ends in a slash must work as well as one without.
  auto server = startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "k"},
                                         {"VESSIK_AI_ENGINE_URL", engine.baseUrl() + "/"},
                                         {"VESSIK_AI_ENGINE_MODEL", "fake-model"}});
  EXPECT_EQ(modelsBody(server.port()), unavailable("model_not_ready"));
  // The script changes while the server runs. Had the server kept its first answer, the next list
  // would still say model_not_ready.
  engine.setScript(Value{{"models", {{"ids", {"fake-model"}}}}});
  EXPECT_EQ(modelsBody(server.port()), listed);
  // One request at start-up plus one per list makes 3; a remembered answer would give fewer, a
  // retry more.
  EXPECT_EQ(engine.modelRequestCount(), 3);  // the ready line and two lists
}

// Settings that are absent or refused give not_enabled, while acceptable settings with no engine
// behind them give model_not_ready and no message.
TEST(ModelList, WithoutAUsableEngineTheModelIsNotEnabled) {
  ReservedPort nobody;  // nothing listens there
  const std::string refused =
      "model engine ignored: VESSIK_AI_ENGINE_URL must be an http URL on a loopback address "
      "(127.0.0.0/8, ::1 or localhost)\n";
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    std::string word, error;
  } cases[] = {
      {"no engine", {}, "not_enabled", ""},
      {"an empty URL", {{"VESSIK_AI_ENGINE_URL", ""}}, "not_enabled", ""},
      // Both addresses are on this machine, so that a fault never reaches out.
      {"a non-loopback address",
       {{"VESSIK_AI_ENGINE_URL", "http://0.0.0.0:" + nobody.text() + "/v1"},
        {"VESSIK_AI_ENGINE_MODEL", "m"}},
       "not_enabled",
       refused},
      {"not http",
       {{"VESSIK_AI_ENGINE_URL", "https://127.0.0.1:" + nobody.text() + "/v1"},
        {"VESSIK_AI_ENGINE_MODEL", "m"}},
       "not_enabled",
       refused},
      {"no model named",
       {{"VESSIK_AI_ENGINE_URL", "http://127.0.0.1:" + nobody.text() + "/v1"}},
       "not_enabled",
       "model engine ignored: VESSIK_AI_ENGINE_MODEL is not set\n"},
      {"nothing listening",
       {{"VESSIK_AI_ENGINE_URL", "http://127.0.0.1:" + nobody.text() + "/v1"},
        {"VESSIK_AI_ENGINE_MODEL", "m"}},
       "model_not_ready",
       ""},
  };
  // Not const, because the key is added to each case's own map before the start.
  for (auto& c : cases) {
    c.env["VESSIK_AI_KEY"] = "k";
    auto server = startServer(SERVER_BIN, c.env);
    EXPECT_EQ(server.readyLine,
              "listening on 127.0.0.1:" + server.reserved->text() + " (" + c.word + ")")
        << c.name;
    // No case here ends as "available", so the expected list is empty throughout.
    EXPECT_EQ(modelsBody(server.port()), unavailable(c.word)) << c.name;
    // Written at start-up, before the ready line.
    EXPECT_EQ(server.process->errorSoFar(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace server_testing
