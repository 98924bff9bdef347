#include "platform/model_engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fake_engine/fake_engine.h"

namespace platform::model_engine {
namespace {

TEST(LoopbackCheck, AcceptsOnlyHttpOnALoopbackHost) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:8080/v1", true},
      {"http://127.0.0.1/v1", true},
      {"http://127.255.255.254:1/", true},  // all of 127.0.0.0/8
      {"http://127.0.0.2", true},
      {"http://[::1]:8080/v1", true},
      {"http://localhost:11434/v1", true},
      {"http://LocalHost:11434/v1", true},
      {"HTTP://127.0.0.1:8080/v1", true},  // the scheme is not case-sensitive
      {"http://user:pw@127.0.0.1:8080/v1", true},
      {"https://127.0.0.1:8080/v1", false},  // only plain http
      {"ftp://127.0.0.1/", false},
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1:8080/v1", false},
      {"http://0.0.0.0:8080/v1", false},
      {"http://[::]:8080/", false},
      {"http://[::ffff:127.0.0.1]:8080/", false},
      {"http://[::2]/", false},
      {"http://127.0.0.1.example:8080/", false},  // a name that merely starts like one
      {"http://localhost.example/", false},
      {"http://example.localhost/", false},
      {"http://127.0.0.1@10.0.0.1/", false},  // user information is not the host
      {"http://10.0.0.1#@127.0.0.1/", false},
      {"http://127.1/", true},  // numeric forms libcurl reads as 127.0.0.1
      {"http://2130706433/", true},
      {"http://0x7f000001/", true},
      {"http://167772161/", false},  // 10.0.0.1
      {"127.0.0.1:8080", false},     // no scheme
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLoopbackUrl(c.url), c.accepted) << c.url;
  }
}

// Gathers the body into `into`.
BodyReceiver collect(std::string& into) {
  return [&into](long, std::string_view bytes) {
    into.append(bytes);
    return true;
  };
}

// A thread takes up the handle of its last request again: nothing of that
// request (its method, its body, its callbacks, its key) may carry over.
TEST(EngineRequest, CarriesNothingOverFromTheLastRequestOnItsThread) {
  testing_support::FakeEngine fake(
      platform::json::Value::parse(R"({"models":{"ids":["m1"]},"chat":{"deltas":["x"]}})"));
  Engine engine{.baseUrl = fake.baseUrl(), .model = "m1", .key = "k1"};
  std::string streamed;
  {
    auto chat = callEngine(engine,
                           {.path = "/chat/completions",
                            .timeouts = {.connect = std::chrono::seconds(5)},
                            .headers = {"Content-Type: application/json"},
                            .body = R"({"model":"m1","messages":[],"stream":true})"},
                           collect(streamed));
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->end, EngineReply::End::complete);
  }
  EXPECT_NE(streamed.find("data: [DONE]"), std::string::npos);
  EXPECT_EQ(fake.lastAuthorization(), "Bearer k1");

  // A plain GET without a key: the body and the key of the POST stay behind.
  engine.key.reset();
  std::string listed;
  auto list = callEngine(
      engine, {.path = "/models", .timeouts = {.connect = std::chrono::seconds(5)}},
      collect(listed));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->end, EngineReply::End::complete);
  EXPECT_EQ(list->status, 200);
  EXPECT_NE(listed.find(R"("id":"m1")"), std::string::npos);
  EXPECT_EQ(fake.lastAuthorization(), "");
  EXPECT_EQ(fake.chatRequestCount(), 1);
}

}  // namespace
}  // namespace platform::model_engine
