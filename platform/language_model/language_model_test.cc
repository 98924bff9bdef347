#include "platform/language_model/language_model.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/testing/fake_engine/fake_engine.h"

namespace platform::language_model {
namespace {

using json::Value;
using Case = GenerationError::Case;

struct Outcome {
  std::vector<std::string> snapshots;
  std::expected<void, StreamError> result;
};

Outcome ask(const std::string& baseUrl, std::optional<std::string> instructions = "Be brief.",
            GenerationOptions options = {}) {
  LanguageModelSession session({.baseUrl = baseUrl, .model = "m1"}, std::move(instructions));
  Outcome o;
  o.result = session.streamResponse("Hi", options,
                                    [&](const std::string& s) { o.snapshots.push_back(s); });
  return o;
}

TEST(LanguageModelSession, StreamsCumulativeSnapshots) {
  struct Row {
    const char* name;
    const char* answer;
    std::vector<std::string> snapshots;
  } rows[] = {
      // Each snapshot stops before the last character, which later text may
      // still extend; the end of the answer releases it.
      {"deltas, finish reason and done", R"({"deltas":["H","e","llo"]})", {"H", "Hell", "Hello"}},
      {"a finish reason without done", R"({"deltas":["a"],"done":false})", {"a"}},
      {"done without a finish reason", R"({"deltas":["a"],"finish_reason":null})", {"a"}},
      {"no delta at all", R"({"deltas":[]})", {}},
      {"empty and null contents add nothing",
       R"({"events":[{"delta":""},{"delta":"a"},{"raw":"data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\n"},{"finish":"stop"}]})",
       {"a"}},
      {"usage chunks and chunks without choices",
       R"({"events":[{"delta":"a"},{"raw":"data: {\"choices\":[],\"usage\":{}}\n\ndata: {\"object\":\"x\"}\n\n"},{"done":true}]})",
       {"a"}},
      {"carriage returns and comments",
       R"({"events":[{"raw":": keep-alive\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n"},{"done":true}]})",
       {"a"}},
      {"a finish reason of length ends the answer",
       R"({"deltas":["a"],"finish_reason":"length"})",
       {"a"}},
      {"nothing after done counts",
       R"({"events":[{"delta":"a"},{"done":true},{"raw":"data: nonsense\n\n"}]})",
       {"a"}},
      {"ended by closing the connection", R"({"deltas":["a"],"framing":"close"})", {"a"}},
      // Done ends the answer even while the engine keeps the connection open.
      {"an engine that lingers after done",
       R"({"events":[{"delta":"a"},{"done":true},{"delay_ms":3600000}]})",
       {"a"}},
  };
  testing_support::FakeEngine engine(Value::object());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    engine.setScript({{"chat", Value::parse(r.answer)}});
    auto o = ask(engine.baseUrl());
    EXPECT_TRUE(o.result.has_value());
    EXPECT_EQ(o.snapshots, r.snapshots);
  }
}

TEST(LanguageModelSession, MapsEngineFailures) {
  struct Row {
    const char* name;
    const char* answer;
    Case kind;
    const char* description;  // a part of it
    std::vector<std::string> snapshots;
  } rows[] = {
      {"llama.cpp context overflow",
       R"({"status":400,"body":{"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error","n_prompt_tokens":5000,"n_ctx":4096}}})",
       Case::exceededContextWindowSize,
       "HTTP 400: the request exceeds the available context size",
       {}},
      {"the usual shape's context overflow",
       R"({"status":400,"body":{"error":{"message":"This model's maximum context length is 8192 tokens.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}}})",
       Case::exceededContextWindowSize,
       "maximum context length",
       {}},
      {"a context overflow told only in words",
       R"({"status":400,"body":{"error":"input length exceeds the context length"}})",
       Case::exceededContextWindowSize,
       "exceeds the context length",
       {}},
      {"another bad request",
       R"({"status":400,"body":{"error":{"message":"temperature must be a number","type":"invalid_request_error","code":null}}})",
       Case::other,
       "the model engine answered HTTP 400: temperature must be a number",
       {}},
      {"rate limited",
       R"({"status":429,"body":{"error":{"message":"slow down"}}})",
       Case::rateLimited,
       "HTTP 429: slow down",
       {}},
      {"llama.cpp still loading",
       R"({"status":503,"body":{"error":{"code":503,"message":"Loading model","type":"unavailable_error"}}})",
       Case::assetsUnavailable,
       "Loading model",
       {}},
      {"llama.cpp busy",
       R"({"status":503,"body":{"error":{"code":503,"message":"no slot available","type":"unavailable_error"}}})",
       Case::concurrentRequests,
       "no slot available",
       {}},
      {"Ollama's queue full",
       R"({"status":503,"body":{"error":{"message":"server busy, please try again.  maximum pending requests exceeded","type":"api_error","param":null,"code":null}}})",
       Case::concurrentRequests,
       "server busy",
       {}},
      {"Ollama's missing model",
       R"({"status":404,"body":{"error":{"message":"model \"m1\" not found, try pulling it first","type":"api_error","param":null,"code":null}}})",
       Case::assetsUnavailable,
       "not found, try pulling it first",
       {}},
      {"the usual shape's missing model",
       R"({"status":404,"body":{"error":{"message":"The model does not exist","type":"invalid_request_error","code":"model_not_found"}}})",
       Case::assetsUnavailable,
       "does not exist",
       {}},
      {"a plain-text failure",
       R"({"status":500,"body":"out of memory\n"})",
       Case::other,
       "the model engine answered HTTP 500: out of memory",
       {}},
      {"content filter after a piece",
       R"({"deltas":["a"],"finish_reason":"content_filter"})",
       Case::guardrailViolation,
       "content filter",
       {"a"}},
      {"an error event after two pieces",
       R"({"events":[{"delta":"a"},{"delta":"b"},{"error":{"message":"boom","type":"server_error"}},{"done":true}]})",
       Case::other,
       "reported an error during the answer: boom",
       {"a", "ab"}},
      {"an error field, as older engines send it",
       R"({"events":[{"delta":"a"},{"raw":"error: {\"code\":500,\"message\":\"slot died\"}\n\n"}]})",
       Case::other,
       "slot died",
       {"a"}},
      {"a malformed event",
       R"({"events":[{"delta":"a"},{"raw":"data: {\"choices\n\n"},{"done":true}]})",
       Case::other,
       "malformed event: {\"choices",
       {"a"}},
      {"content that is not text",
       R"({"events":[{"raw":"data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n\n"},{"done":true}]})",
       Case::other,
       "malformed event",
       {}},
      {"dropped mid-stream",
       R"({"events":[{"delta":"a"},{"delta":"b"},{"drop":true}]})",
       Case::other,
       "broke off",
       {"a", "ab"}},
      {"ended with neither finish reason nor done",
       R"({"deltas":["a"],"finish_reason":null,"done":false})",
       Case::other,
       "ended without a finish reason",
       {"a"}},
      {"closed with neither finish reason nor done",
       R"({"events":[{"delta":"a"},{"drop":true}],"framing":"close"})",
       Case::other,
       "ended without a finish reason",
       {"a"}},
  };
  testing_support::FakeEngine engine(Value::object());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    engine.setScript({{"chat", Value::parse(r.answer)}});
    auto o = ask(engine.baseUrl());
    ASSERT_FALSE(o.result.has_value());
    auto* failure = std::get_if<GenerationError>(&o.result.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, r.kind);
    EXPECT_THAT(failure->description, testing::HasSubstr(r.description));
    EXPECT_EQ(o.snapshots, r.snapshots);
  }
}

TEST(LanguageModelSession, AnEngineThatRefusesConnectionsIsAFailure) {
  // A bound socket that does not listen refuses every connection.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  auto o = ask("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1");
  ::close(fd);
  ASSERT_FALSE(o.result.has_value());
  auto* failure = std::get_if<GenerationError>(&o.result.error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind, Case::other);
  EXPECT_THAT(failure->description, testing::HasSubstr("cannot be reached"));
}

TEST(LanguageModelSession, SendsOneStreamedRequest) {
  struct Row {
    const char* name;
    std::optional<std::string> instructions;
    std::optional<double> temperature;
    const char* request;
  } rows[] = {
      {"instructions and no temperature", "Be brief.", std::nullopt,
       R"({"model":"m1","messages":[{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"}],"stream":true})"},
      {"no instructions", std::nullopt, 0.7,
       R"({"model":"m1","messages":[{"role":"user","content":"Hi"}],"stream":true,"temperature":0.7})"},
      {"a temperature beyond the usual range", "\n", 5.0,
       R"({"model":"m1","messages":[{"role":"system","content":"\n"},{"role":"user","content":"Hi"}],"stream":true,"temperature":5})"},
      {"a negative temperature", std::nullopt, -1.5,
       R"({"model":"m1","messages":[{"role":"user","content":"Hi"}],"stream":true,"temperature":-1.5})"},
  };
  testing_support::FakeEngine engine(Value::parse(R"({"chat":{"deltas":["x"]}})"));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto o = ask(engine.baseUrl() + "/", r.instructions, {.temperature = r.temperature});
    EXPECT_TRUE(o.result.has_value());
    EXPECT_EQ(Value::parse(engine.lastChatRequest()), Value::parse(r.request));
  }
}

}  // namespace
}  // namespace platform::language_model
