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

std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// A thread takes up the handle of its last request again: nothing of that
// request (its method, its body, its callbacks, its key) may carry over.
TEST(EngineRequest, CarriesNothingOverFromTheLastRequestOnItsThread) {
  testing_support::FakeEngine fake(
      platform::json::Value::parse(R"({"models":{"ids":["m1"]},"chat":{"deltas":["x"]}})"));
  Engine engine{.baseUrl = fake.baseUrl(), .model = "m1", .key = "k1"};
  std::string streamed;
  {
    auto chat = engineRequest(engine, "/chat/completions", {.connect = std::chrono::seconds(5)},
                              {"Content-Type: application/json"});
    ASSERT_TRUE(chat);
    const char* body = R"({"model":"m1","messages":[],"stream":true})";
    curl_easy_setopt(chat->curl.get(), CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(chat->curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(chat->curl.get(), CURLOPT_WRITEDATA, &streamed);
    ASSERT_EQ(curl_easy_perform(chat->curl.get()), CURLE_OK);
  }
  EXPECT_NE(streamed.find("data: [DONE]"), std::string::npos);
  EXPECT_EQ(fake.lastAuthorization(), "Bearer k1");

  // A plain GET without a key: the body and the key of the POST stay behind.
  engine.key.reset();
  auto list = engineRequest(engine, "/models", {.connect = std::chrono::seconds(5)});
  ASSERT_TRUE(list);
  std::string listed;
  curl_easy_setopt(list->curl.get(), CURLOPT_WRITEDATA, &listed);
  curl_easy_setopt(list->curl.get(), CURLOPT_WRITEFUNCTION, collect);
  ASSERT_EQ(curl_easy_perform(list->curl.get()), CURLE_OK);
  long status = 0;
  curl_easy_getinfo(list->curl.get(), CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(listed.find(R"("id":"m1")"), std::string::npos);
  EXPECT_EQ(fake.lastAuthorization(), "");
  EXPECT_EQ(fake.chatRequestCount(), 1);
}

}  // namespace
}  // namespace platform::model_engine
