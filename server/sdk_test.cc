// The endpoint as the official client library sees it: runs the Node tests in
// test/node against the real server in front of a scripted engine.
#include <gtest/gtest.h>

#include "platform/testing/fake_engine/fake_engine.h"
#include "platform/testing/subprocess.h"
#include "server/test_support/running_server.h"

namespace {

using platform::json::Value;

TEST(ClientLibrary, UsesTheEndpoint) {
  testing_support::FakeEngine engine(Value::parse(R"({"chat_when":[
      {"prompt_contains":"plain please","answer":{"deltas":["Hello"," from"," the engine"]}},
      {"prompt_contains":"stream please","answer":{"deltas":["Hel","lo"," world"]}},
      {"prompt_contains":"split characters please","answer":{"deltas":[
          "\u0928","\u092e","\u0938","\u094d","\u0924","\u0947"," \ud83d\udc68","\u200d",
          "\ud83d\udc69"," \ud83c\uddeb","\ud83c\uddf7"," e","\u0301"]}},
      {"prompt_contains":"step by step please","answer":{"events":[{"role":"assistant"},
          {"delta":"\u0928\u092e\u0938"},{"hold":true},{"delta":"\u094d"},{"hold":true},
          {"delta":"\u0924\u0947 \ud83c\uddeb"},{"hold":true},{"delta":"\ud83c\uddf7"},{"hold":true},
          {"finish":"stop"},{"done":true}]}},
      {"prompt_contains":"fill the context please","answer":{"deltas":["Cut"," short"],
          "finish_reason":"length"}},
      {"prompt_contains":"too long please","answer":{"status":400,"body":{"error":{
          "code":400,"message":"the request exceeds the available context size",
          "type":"exceed_context_size_error"}}}},
      {"prompt_contains":"fail midway please","answer":{"events":[{"delta":"Partial"},
          {"error":{"message":"the slot died","type":"server_error"}}]}}]})"));
  // The key here must equal VESSIK_TEST_KEY below, or the client's requests get 401.
  auto server = server_testing::startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "sdk-key"},
                                                         {"VESSIK_AI_ENGINE_URL", engine.baseUrl()},
                                                         {"VESSIK_AI_ENGINE_MODEL", "fake-model"}});
  // The ready line ends with the availability word, so this stops the test before Node runs if the
  // server does not take the scripted engine as usable.
  ASSERT_TRUE(server.readyLine.ends_with("(available)")) << server.readyLine;
  // The client gets the server's address with "/v1", and separately the engine's own release
  // address, which goes with the "hold" steps in the script above.
  auto r = testing_support::run(
      NODE_BIN, {.args = {"--test", "--test-reporter=tap", "sdk.test.mjs"},
                 .env = {{"VESSIK_TEST_BASE_URL",
                          "http://127.0.0.1:" + std::to_string(server.port()) + "/v1"},
                         {"VESSIK_TEST_KEY", "sdk-key"},
                         {"VESSIK_TEST_ENGINE_RELEASE_URL",
                          "http://127.0.0.1:" + std::to_string(engine.port()) + "/__release"},
                         {"NODE_OPTIONS", std::nullopt}},
                 .workingDirectory = SDK_TEST_DIR});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // The exit code alone would not show that a test was skipped or removed, so the number of passes
  // is checked too; it must change when tests are added to or taken from the Node file.
  EXPECT_NE(r.out.find("pass 8"), std::string::npos) << r.out;
}

}  // namespace
