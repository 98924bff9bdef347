// The endpoint end to end: the real server process in front of a scripted
// engine in this process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "completion/folding.h"
#include "platform/identity.h"
#include "platform/testing/fake_engine/fake_engine.h"
#include "platform/testing/fake_engine/loopback_http.h"
#include "platform/testing/loopback.h"
#include "server/test_support/running_server.h"

namespace {

using Response = testing_support::HttpResponse;
using platform::json::Value;
using testing::HasSubstr;

// Holds the blank line too, so the body of a streamed reply begins right after these bytes. Tests
// check that the reply starts with this text before they cut off `streamHeader.size()` bytes.
// There is no Content-Length: the closing of the connection ends the body.
constexpr std::string_view streamHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";
const char* const hello = R"({"messages":[{"role":"user","content":"Hi"}]})";
const char* const helloStreamed = R"({"stream":true,"messages":[{"role":"user","content":"Hi"}]})";

// The URL is optional so that a test can also start a server with no engine; TheModelIsNotEnabled
// passes std::nullopt and expects `not_enabled`.
server_testing::RunningServer startServer(std::optional<std::string> engineUrl) {
  return server_testing::startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "secret"},
                                                  {"VESSIK_AI_ENGINE_URL", engineUrl},
                                                  {"VESSIK_AI_ENGINE_MODEL", "fake-model"}});
}

// Content-Length counts bytes and the body is copied by its length, so a body with NUL bytes or
// invalid UTF-8 goes out whole. RefusesRequestsWithoutMessages depends on this.
Response post(int port, std::string_view path, std::string_view body) {
  return testing_support::exchange(
      port, "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                "Authorization: Bearer secret\r\nContent-Type: application/json\r\n" +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body));
}

// The JSON of each "data: " event of a stream body, "[DONE]" as it is.
std::vector<std::string> events(const std::string& body) {
  // For "data: a\n\ndata: [DONE]\n\n" the first end is 7 and `at` moves to 9; the second end is 21
  // and `at` becomes 23, the size, which ends the loop with {"a", "[DONE]"}. An empty body gives
  // an empty list.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < body.size()) {
    auto end = body.find("\n\n", at);
    // A tail without its blank line is kept under a prefix of its own, so a stream cut inside an
    // event fails the comparison instead of looking complete.
    if (end == std::string::npos) {
      out.push_back("unterminated: " + body.substr(at));
      break;
    }
    std::string event = body.substr(at, end - at);
    out.push_back(event.starts_with("data: ") ? event.substr(6) : "not data: " + event);
    at = end + 2;
  }
  return out;
}

// The deltas of a stream's chunks ("role:" or "content:" or "end:<reason>"),
// and its other events as they are. Every delta of the engine makes a
// content chunk of its own.
std::vector<std::string> shape(const std::string& body) {
  std::vector<std::string> out;
  for (const auto& e : events(body)) {
    // Parsing without exceptions turns text that is not JSON, such as [DONE], into a discarded
    // value. That and objects without `choices`, such as an error event, are passed on as they
    // came.
    auto v = Value::parse(e, nullptr, false);
    if (v.is_discarded() || !v.contains("choices")) {
      out.push_back(e);
      continue;
    }
    // These references are const, and a const lookup requires the key to exist, so `shape` expects
    // a `delta` in each chunk, and a `finish_reason` in each chunk without content.
    const auto& choice = v["choices"][0];
    const auto& delta = choice["delta"];
    // Content is tested first: a chunk with both a piece and a finish reason would show as the
    // piece alone, and the absent "end:" entry would fail the caller's comparison.
    if (delta.contains("content")) {
      out.push_back("content:" + delta["content"].get<std::string>());
    } else if (!choice["finish_reason"].is_null()) {
      // The closing chunk must have an empty delta. Anything left in it gives "end:stop?", which
      // matches no expected list.
      out.push_back("end:" + choice["finish_reason"].get<std::string>() +
                    (delta.empty() ? "" : "?"));
    } else {
      out.push_back("role:" + delta["role"].get<std::string>());
    }
  }
  return out;
}

// googletest builds a new fixture for each test, so each one has its own engine and its own server
// process, and request counts and scripts do not carry over. A test changes the engine's behaviour
// with `play`, sends a request with `ask`, and then looks at what the engine received with `sent`.
class Endpoint : public testing::Test {
 protected:
  Response ask(const std::string& body) {
    return post(server.port(), "/v1/chat/completions", body);
  }
  void play(const char* script) { engine.setScript(Value::parse(script)); }
  // Meaningful after a request has reached the engine; it parses the latest one, so call it before
  // asking again.
  Value sent() { return Value::parse(engine.lastChatRequest()); }

  // Must be declared before `server`: the server's initializer needs the engine's URL, and members
  // are destroyed in reverse order, so the server goes while the engine still exists.
  testing_support::FakeEngine engine{Value::parse(R"({"chat":{"deltas":["Hel","lo"]}})")};
  server_testing::RunningServer server = startServer(engine.baseUrl());
};

// `before` and `after` are clock readings the caller takes around the request. Both bounds are
// inclusive, because a quick request can start and finish in the same second, when all three times
// are equal. A failed ASSERT leaves this helper but not the test that called it.
void expectIdentity(const Value& object, std::int64_t before, std::int64_t after) {
  ASSERT_TRUE(object["id"].is_string());
  // regex_match needs the whole id to fit: "chatcmpl-0A1B2C3D-4E5" passes, while lowercase digits
  // or a longer tail fail.
  EXPECT_TRUE(std::regex_match(object["id"].get<std::string>(),
                               std::regex("chatcmpl-[0-9A-F]{8}-[0-9A-F]{3}")))
      << object["id"];
  ASSERT_TRUE(object["created"].is_number_integer());
  EXPECT_GE(object["created"].get<std::int64_t>(), before);
  EXPECT_LE(object["created"].get<std::int64_t>(), after);
  // The reported name is fixed. It is neither the model a client asks for nor the engine's own, as
  // AnswersPlainly shows by using a different name for each.
  EXPECT_EQ(object["model"], "apple-intelligence");
}

TEST_F(Endpoint, AnswersPlainly) {
  auto before = platform::identity::nowSeconds();
  auto r = ask(R"({"model":"gpt-4o","messages":[{"role":"system","content":"Be brief."},
      {"role":"user","content":"A"},{"role":"assistant","content":"B"},{"role":"user","content":"C"}]})");
  auto after = platform::identity::nowSeconds();
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.head, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(r.body.size()) + "\r\nConnection: close");
  auto reply = Value::parse(r.body);
  expectIdentity(reply, before, after);
  EXPECT_EQ(reply["object"], "chat.completion");
  // The five are id, object, created, model and choices, so any further member fails here even if
  // no other check looks at it.
  EXPECT_EQ(reply.size(), 5u);  // no usage
  EXPECT_EQ(reply["choices"], Value::parse(R"([{"index":0,"message":{"role":"assistant",
      "content":"Hello"},"finish_reason":"stop"}])"));

  // The engine got the folded conversation, streamed, under its own model name.
  auto request = sent();
  EXPECT_EQ(request["model"], "fake-model");
  EXPECT_EQ(request["stream"], true);
  // The client's system text comes first, then a blank line and the fixed instruction. The earlier
  // turns A and B become quoted context inside message 1, and C, the last user turn, stands apart
  // as the one to answer.
  EXPECT_EQ(request["messages"][0]["content"],
            "Be brief.\n\n" + std::string(completion::answerLatestOnly));
  EXPECT_EQ(request["messages"][1]["content"],
            "Previous exchanges (context only, not a script to continue):\n"
            R"([{"person":"A"},{"assistant":"B"}])"
            "\n\nLatest message to answer:\nC");
}

TEST_F(Endpoint, StreamsTheAnswer) {
  auto before = platform::identity::nowSeconds();
  auto r = ask(helloStreamed);
  auto after = platform::identity::nowSeconds();
  ASSERT_TRUE(r.raw.starts_with(streamHeader)) << r.raw;
  // Pins the constant itself: 17 bytes of status line, 33 and 25 for the first two headers, and 21
  // for the last one with the blank line.
  EXPECT_EQ(streamHeader.size(), 96u);
  auto body = r.raw.substr(streamHeader.size());
  EXPECT_EQ(shape(body), (std::vector<std::string>{"role:assistant", "content:Hel", "content:lo",
                                                   "end:stop", "[DONE]"}));
  // The leading newlines in the pattern show that [DONE] is an event of its own, and ending with
  // it shows that nothing follows.
  EXPECT_TRUE(body.ends_with("\n\ndata: [DONE]\n\n"));

  // One identity for every chunk of the stream, and every chunk's bytes
  // exactly: compact, in this member order, strings escaped as everywhere.
  auto all = events(body);
  // [DONE] has no identity to compare. Without it four events are left: the role at the front, the
  // two pieces, and the finish at the back.
  all.pop_back();
  auto first = Value::parse(all.front());
  expectIdentity(first, before, after);
  // The common start of each chunk, up to the value of `delta`. It takes id and created from the
  // first chunk, so a later chunk with another id or time differs in its bytes.
  const std::string identity = R"({"id":")" + first["id"].get<std::string>() +
                               R"(","object":"chat.completion.chunk","created":)" +
                               std::to_string(first["created"].get<std::int64_t>()) +
                               R"(,"model":"apple-intelligence","choices":[{"index":0,"delta":)";
  EXPECT_EQ(all.front(), identity + R"({"role":"assistant"},"finish_reason":null}]})");
  EXPECT_EQ(all.back(), identity + R"({},"finish_reason":"stop"}]})");
  // Skips the role and finish chunks, which were compared above; with four events `i` takes 1 and
  // 2. Each piece is parsed and written again by the project's JSON writer, so the stream must use
  // the same escapes as that writer.
  for (std::size_t i = 1; i + 1 < all.size(); ++i) {
    auto piece = Value::parse(all[i])["choices"][0]["delta"]["content"];
    auto written = platform::json::write(piece, platform::json::KeyOrder::unordered);
    EXPECT_EQ(all[i], identity + R"({"content":)" + *written + R"(},"finish_reason":null}]})");
  }

  // Escapes in a piece are those of every document.
  play(R"({"chat":{"deltas":["a/\"\n\u00e9\u0001", "b"]}})");
  auto raw = ask(helloStreamed).raw;
  auto escaped = events(raw.substr(streamHeader.size()));
  // The fewest events possible here are the role, one piece, the finish and [DONE]; the check also
  // makes `escaped[1]` below valid.
  ASSERT_GE(escaped.size(), 4u);
  std::string content;
  // Leaves out the role at the front and the finish and [DONE] at the back. Writing `i + 2 < size`
  // rather than `i < size - 2` keeps the unsigned arithmetic from wrapping on a short list.
  for (std::size_t i = 1; i + 2 < escaped.size(); ++i) {
    content += Value::parse(escaped[i])["choices"][0]["delta"]["content"].get<std::string>();
  }
  // The literal is split before the b because a hex escape takes as many hex digits as follow:
  // "\x01b" would be the one character 0x1B.
  EXPECT_EQ(content,
            "a/\"\n\u00e9\x01"
            "b");
  EXPECT_THAT(escaped[1], HasSubstr(R"("content":"a\/\"\n)"
                                    "\u00e9"
                                    R"(\u0001"})"));
}

TEST_F(Endpoint, GivesEveryRequestItsOwnId) {
  auto a = Value::parse(ask(hello).body);
  auto b = Value::parse(ask(hello).body);
  // Both answers come from one process and may fall in the same second, so the id cannot depend on
  // the time in seconds alone.
  EXPECT_NE(a["id"], b["id"]);
}

TEST_F(Endpoint, StreamsWhatTheEngineGives) {
  // `shape` is the full result expected from shape(). A last entry "error" is a marker of this
  // test: it stands for an error event whose message is checked in part. Streams that fail end
  // with the error event and have no [DONE] after it.
  struct Row {
    const char* name;
    const char* script;
    std::vector<std::string> shape;
  } rows[] = {
      {"no snapshot at all", R"({"chat":{"deltas":[]}})", {"role:assistant", "end:stop", "[DONE]"}},
      // The accent joins the last character, and goes out as soon as it comes.
      {"an accent added to the last character",
       R"({"chat":{"deltas":["Cafe","\u0301"]}})",
       {"role:assistant", "content:Cafe", "content:\xCC\x81", "end:stop", "[DONE]"}},
      {"the engine failing after two pieces",
       R"({"chat":{"events":[{"delta":"A"},{"delta":"B"},{"error":{"message":"slot died"}}]}})",
       {"role:assistant", "content:A", "content:B",
        R"({"error":{"message":"the model engine reported an error during the answer: slot died","code":"failed"}})"}},
      // The engine ran out of room while writing: the pieces are the answer.
      {"an answer that filled the engine's slot",
       R"({"chat":{"deltas":["x","y"],"finish_reason":"length"}})",
       {"role:assistant", "content:x", "content:y", "end:length", "[DONE]"}},
      {"the engine dropping the connection",
       R"({"chat":{"events":[{"delta":"A"},{"delta":"B"},{"drop":true}]}})",
       {"role:assistant", "content:A", "content:B", "error"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    play(r.script);
    auto answer = ask(helloStreamed);
    ASSERT_TRUE(answer.raw.starts_with(streamHeader)) << answer.raw;
    auto got = shape(answer.raw.substr(streamHeader.size()));
    if (!r.shape.empty() && r.shape.back() == "error") {
      // Has to stop the row on a mismatch, since `got.back()` is read next. Once the error event
      // has been checked by its parts, it and the marker are removed and the events before it are
      // compared exactly.
      ASSERT_EQ(got.size(), r.shape.size());
      auto error = Value::parse(got.back());
      EXPECT_EQ(error["error"]["code"], "failed");
      EXPECT_THAT(error["error"]["message"].get<std::string>(), HasSubstr("broke off"));
      got.pop_back();
      auto expected = r.shape;
      expected.pop_back();
      EXPECT_EQ(got, expected);
    } else {
      EXPECT_EQ(got, r.shape);
    }
  }
  // The plain form returns the whole text, accent included.
  play(R"({"chat":{"deltas":["Cafe","\u0301"]}})");
  // The accent is U+0301, the bytes CC 81 in UTF-8. The plain answer joins the deltas without
  // composing them into one accented letter.
  EXPECT_EQ(Value::parse(ask(hello).body)["choices"][0]["message"]["content"], "Cafe\xCC\x81");
  // An answer cut at the engine's length is whole, and says how it ended.
  play(R"({"chat":{"deltas":["x","y"],"finish_reason":"length"}})");
  auto cut = ask(hello);
  EXPECT_EQ(cut.status, 200) << cut.raw;
  auto choice = Value::parse(cut.body)["choices"][0];
  EXPECT_EQ(choice["message"]["content"], "xy");
  EXPECT_EQ(choice["finish_reason"], "length");
}

TEST_F(Endpoint, ReportsEachFailure) {
  // Ends with an open bracket that each row closes after its reason, as in "(model_not_ready)".
  const std::string notAvailable = "Apple Intelligence is not available on this Mac (";
  // Each row is asked for twice, plain and streamed, under the same script. The status applies to
  // the plain form: a streamed reply has already begun with 200 and can report the failure just as
  // an event. A model that is not ready gives 503, the other failures here 500.
  struct Row {
    const char* name;
    const char* script;
    int status;
    std::string code;
    std::string message;  // the start of it
  } rows[] = {
      {"context overflow",
       R"({"chat":{"status":400,"body":{"error":{"code":400,"message":"the request exceeds the available context size","type":"exceed_context_size_error"}}}})",
       500, "too_long", "the conversation is too long for Apple Intelligence"},
      {"content filter", R"({"chat":{"deltas":["x"],"finish_reason":"content_filter"}})", 500,
       "guardrail", "Apple Intelligence declined to answer"},
      {"rate limited", R"({"chat":{"status":429,"body":{"error":{"message":"slow down"}}}})", 500,
       "busy", "Apple Intelligence is busy"},
      {"engine busy",
       R"({"chat":{"status":503,"body":{"error":{"message":"server busy, please try again.  maximum pending requests exceeded"}}}})",
       500, "busy", "Apple Intelligence is busy"},
      {"engine loading",
       R"({"chat":{"status":503,"body":{"error":{"code":503,"message":"Loading model","type":"unavailable_error"}}}})",
       503, "model_not_ready", notAvailable + "model_not_ready)"},
      {"model missing from the engine",
       R"({"chat":{"status":404,"body":{"error":{"message":"model \"fake-model\" not found, try pulling it first"}}}})",
       503, "model_not_ready", notAvailable + "model_not_ready)"},
      {"engine failure", R"({"chat":{"status":500,"body":{"error":"boom"}}})", 500, "failed",
       "the model engine answered HTTP 500: boom"},
      {"a malformed event", R"({"chat":{"events":[{"raw":"data: {oops\n\n"}]}})", 500, "failed",
       "the model engine sent a malformed event"},
      {"an answer cut off without a finish reason or done",
       R"({"chat":{"deltas":["x"],"finish_reason":null,"done":false}})", 500, "failed",
       "the model engine's answer ended without a finish reason"},
      {"model not listed", R"({"models":{"ids":["other"]}})", 503, "model_not_ready",
       notAvailable + "model_not_ready)"},
      {"engine still loading its list", R"({"models":{"status":503,"body":"loading"}})", 503,
       "model_not_ready", notAvailable + "model_not_ready)"},
      {"an unusable model list", R"({"models":{"status":200,"body":"nonsense"}})", 500,
       "unavailable", notAvailable + "unavailable)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    play(r.script);
    auto plain = ask(hello);
    EXPECT_EQ(plain.status, r.status) << plain.raw;
    // The status line says "Error" for each failure status, for example "HTTP/1.1 503 Error".
    EXPECT_TRUE(plain.head.starts_with("HTTP/1.1 " + std::to_string(r.status) + " Error\r\n"));
    auto body = Value::parse(plain.body);
    // The body holds `error` and nothing else, and `error` holds just its message and code. In the
    // content filter row this also shows that the piece "x", received before the failure, is not
    // passed on in the plain form.
    EXPECT_EQ(body.size(), 1u);
    EXPECT_EQ(body["error"].size(), 2u);
    EXPECT_EQ(body["error"]["code"], r.code);
    EXPECT_TRUE(body["error"]["message"].get<std::string>().starts_with(r.message))
        << body["error"]["message"];

    // Streamed, the same failure is one error event after the role chunk (and
    // whatever pieces came before it).
    auto streamed = ask(helloStreamed);
    ASSERT_TRUE(streamed.raw.starts_with(streamHeader)) << streamed.raw;
    auto got = events(streamed.raw.substr(streamHeader.size()));
    // The role chunk and the error; the content filter row may have a piece between them, so the
    // checks below look at the front and the back.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(Value::parse(got.front())["choices"][0]["delta"],
              Value::parse(R"({"role":"assistant"})"));
    // Compares the whole object with the plain body, so both forms must give the same message,
    // including the part after the start that the row checks.
    EXPECT_EQ(Value::parse(got.back()), body);
  }
}

TEST(EndpointWithoutEngine, TheModelIsNotEnabled) {
  auto server = startServer(std::nullopt);
  EXPECT_THAT(server.readyLine, testing::EndsWith(" (not_enabled)"));
  // This path has no /v1 in front, unlike the one `ask` uses; the endpoint answers on both.
  auto plain = post(server.port(), "/chat/completions", hello);
  EXPECT_EQ(plain.status, 503);
  // The raw string needs the delimiter j because its text contains a bracket followed by a quote,
  // which would end a plain raw string early.
  EXPECT_EQ(Value::parse(plain.body), Value::parse(R"j({"error":{"message":
      "Apple Intelligence is not available on this Mac (not_enabled)","code":"not_enabled"}})j"));
  auto streamed = post(server.port(), "/chat/completions", helloStreamed);
  // The first event is copied from the reply because its id and time change from run to run.
  // Comparing the raw reply as a whole shows that the error event is the last thing sent, with no
  // [DONE] after it.
  EXPECT_EQ(
      streamed.raw,
      std::string(streamHeader) + "data: " + events(streamed.body).at(0) + "\n\n" +
          R"j(data: {"error":{"message":"Apple Intelligence is not available on this Mac (not_enabled)","code":"not_enabled"}})j"
          "\n\n");
  EXPECT_EQ(shape(streamed.body).at(0), "role:assistant");
}

TEST_F(Endpoint, RefusesRequestsWithoutMessages) {
  using namespace std::string_literals;
  // The last three use the `s` suffix to keep their NUL bytes. As plain C strings they would stop
  // at the NUL, and "{\"messages\":[]}" would be left of two of them, a valid request that
  // AcceptsAnEmptyConversation expects to succeed.
  const std::string bodies[] = {
      "",
      "not json",
      "null",
      "[]",
      R"([{"messages":[]}])",
      "{}",
      R"({"messages":"Hi"})",
      R"({"messages":{"role":"user"}})",
      R"({"messages":null})",
      R"({"messages":[{"role":"user","content":"Hi"},"Hi"]})",
      R"({"messages":[[]]})",
      "{\"messages\":[{\"content\":\"\xff\"}]}",
      // A body is JSON only if all of it is.
      "{\"messages\":[]}\0garbage"s,
      "\0{\"messages\":[]}"s,
      "{\"messages\":[]}\0"s,
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    auto r = ask(body);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(
        Value::parse(r.body),
        Value::parse(R"({"error":{"message":"messages are required","code":"bad_request"}})"));
  }
  // The engine keeps its default script, which would answer, so the count shows that a bad body is
  // refused before any chat request is made.
  EXPECT_EQ(engine.chatRequestCount(), 0);
}

TEST_F(Endpoint, TheModelListAlwaysAsksTheEngineAfresh) {
  auto get = [&] {
    return testing_support::exchange(
        server.port(), "GET /v1/models HTTP/1.1\r\nAuthorization: Bearer secret\r\n\r\n");
  };
  // Counts from here, so that list requests made earlier, such as during the server's start, do
  // not matter. Exactly two more for two calls rules out a cached list.
  int before = engine.modelRequestCount();
  EXPECT_EQ(get().status, 200);
  EXPECT_EQ(get().status, 200);
  EXPECT_EQ(engine.modelRequestCount(), before + 2);
}

TEST(EndpointWithEngineKey, SendsTheKeyAndAsksForTheListedModel) {
  testing_support::FakeEngine engine(Value::parse(
      R"({"key":"engine-s3cret","models":{"ids":["llama3.2:latest"]},"chat":{"deltas":["Hi"]}})"));
  auto server =
      server_testing::startServer(SERVER_BIN, {{"VESSIK_AI_KEY", "secret"},
                                               {"VESSIK_AI_ENGINE_URL", engine.baseUrl()},
                                               {"VESSIK_AI_ENGINE_MODEL", "llama3.2"},
                                               {"VESSIK_AI_ENGINE_KEY", "engine-s3cret"}});
  EXPECT_TRUE(server.readyLine.ends_with("(available)")) << server.readyLine;
  auto r = post(server.port(), "/v1/chat/completions", hello);
  EXPECT_EQ(r.status, 200) << r.raw;
  // The server is configured with the name without a tag, while the engine lists it with
  // ":latest". The chat request must carry the listed form.
  EXPECT_EQ(Value::parse(engine.lastChatRequest())["model"], "llama3.2:latest");
  EXPECT_EQ(engine.lastAuthorization(), "Bearer engine-s3cret");
  // The key goes to the engine only.
  EXPECT_EQ(r.raw.find("engine-s3cret"), std::string::npos);
  EXPECT_EQ(server.process->errorSoFar(), "");
}

// An empty list is valid, whereas a missing or null one gets 400. With no system text to join, the
// instruction stands alone without a blank line, and the latest message is empty.
TEST_F(Endpoint, AcceptsAnEmptyConversation) {
  auto r = ask(R"({"messages":[]})");
  EXPECT_EQ(r.status, 200) << r.raw;
  // The instruction is pasted into JSON text unescaped, so this parse works as long as the
  // constant has no quotes, backslashes or line breaks.
  EXPECT_EQ(sent()["messages"], Value::parse(R"([{"role":"system","content":")" +
                                             std::string(completion::answerLatestOnly) +
                                             R"("},{"role":"user","content":""}])"));
}

TEST_F(Endpoint, ReadsStreamLikeTheOriginalReader) {
  // `stream` is JSON text placed in the body as it is. Just true and a number equal to 1 ask for a
  // stream; other values, even 2 or the string "true", give a plain answer and not an error.
  struct Row {
    const char* stream;
    bool streamed;
  } rows[] = {
      {"true", true}, {"1", true},  {"1.0", true},       {"false", false},
      {"0", false},   {"2", false}, {"\"true\"", false}, {"null", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stream);
    auto answer = ask(std::string(R"({"messages":[{"content":"Hi"}],"stream":)") + r.stream + "}");
    EXPECT_EQ(answer.raw.starts_with(streamHeader), r.streamed) << answer.raw;
    EXPECT_EQ(answer.status, 200);
  }
}

TEST_F(Endpoint, PassesTheTemperatureUnchanged) {
  // Numbers are not clamped, so 5 and -1 reach the engine. Booleans become 1.0 and 0.0, and a
  // string or null is dropped, which leaves the request without a temperature and lets the engine
  // use its own.
  struct Row {
    const char* temperature;  // nullptr: absent
    std::optional<double> sent;
  } rows[] = {
      {nullptr, std::nullopt},
      {"0.7", 0.7},
      {"5", 5.0},
      {"0", 0.0},
      {"-1", -1.0},
      {"true", 1.0},
      {"false", 0.0},
      {"\"0.7\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.temperature ? r.temperature : "absent");
    // Left without its closing brace, which is added when it is sent, so that the temperature can
    // be appended as one more member.
    std::string body = R"({"messages":[{"content":"Hi"}])";
    if (r.temperature) body += std::string(R"(,"temperature":)") + r.temperature;
    EXPECT_EQ(ask(body + "}").status, 200);
    auto request = sent();
    if (r.sent) {
      ASSERT_TRUE(request.contains("temperature"));
      // Exact equality is intended: 0.7 must be read and written again without losing a digit of
      // the double.
      EXPECT_EQ(request["temperature"].get<double>(), *r.sent);
    } else {
      EXPECT_FALSE(request.contains("temperature"));
    }
  }
}

// A connection to the server on which a request with `body` (by default a
// streamed one for "Hi") has been sent; -1 when it cannot be made.
int openStream(int port, std::string body = helloStreamed) {
  // Works on a bare socket because its callers decide when to read and when to leave. The caller
  // owns the returned descriptor and must close it.
  std::string request =
      "POST /v1/chat/completions HTTP/1.1\r\nAuthorization: Bearer secret\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = testing_support::connectLoopback(static_cast<std::uint16_t>(port));
  if (fd < 0) return -1;
  // MSG_NOSIGNAL turns a connection the server has already closed into an error, where SIGPIPE
  // would end the test process. A partial send counts as a failure too.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What `fd` brings until `wanted` has come or the server closes.
std::string readUntil(int fd, std::string_view wanted) {
  std::string seen;
  char buffer[4096];
  ssize_t n;
  // Searches all the text so far, so a match split between two reads is still found. The result
  // may run past `wanted`, and on a close or an error it is whatever had come, so callers check it
  // themselves.
  while (seen.find(wanted) == std::string::npos && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

TEST_F(Endpoint, KeepsServingWhenAClientLeavesMidStream) {
  // The pause leaves the server between two deltas when the client goes.
  play(R"({"chat":{"events":[{"delta":"A"},{"delay_ms":100},{"delta":"B"},{"finish":"stop"},
      {"done":true}]}})");
  int fd = openStream(server.port());
  ASSERT_GE(fd, 0);
  // Returning from here means that A has arrived, so the close below falls in the middle of the
  // stream and not before it.
  std::string seen = readUntil(fd, R"("content":"A")");
  ::close(fd);
  EXPECT_NE(seen.find(R"("content":"A")"), std::string::npos) << seen;

  play(R"({"chat":{"deltas":["still here"]}})");
  auto after = ask(hello);
  EXPECT_EQ(after.status, 200) << after.raw;
  EXPECT_EQ(Value::parse(after.body)["choices"][0]["message"]["content"], "still here");
}

// A client that leaves, whether it closes its connection or resets it, takes
// the engine's transfer with it: the engine's one slot is free for the next
// question, which a one-slot engine would refuse while the abandoned answer
// still ran (here: for ever).
TEST_F(Endpoint, ClosesTheEngineTransferWhenTheClientLeaves) {
  struct Row {
    const char* name;
    bool streamed;
    bool reset;  // the client resets the connection instead of closing it
  } rows[] = {
      {"a stream whose client closes after three pieces", true, false},
      {"a stream whose client resets after three pieces", true, true},
      {"a plain answer whose client closes while it waits", false, false},
      {"a plain answer whose client resets while it waits", false, true},
  };
  // Prompts containing "Hi" get three pieces and then an answer that lasts until its connection is
  // closed. The follow-up "and now?" does not match and gets the default "next answer". With one
  // slot, it can succeed just when the first transfer has been ended.
  play(R"({"slots":1,"chat_when":[{"prompt_contains":"Hi","answer":{"events":[
      {"role":"assistant"},{"delta":"A"},{"delta":"B"},{"delta":"C"},{"until_closed":true}]}}],
      "chat":{"deltas":["next"," answer"]}})");
  // The engine's count of closed transfers runs over the whole test, so the four rows wait for 1,
  // 2, 3 and 4.
  int closed = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Read before the request is sent, so the wait below for one more cannot be met by an earlier
    // request.
    int asked = engine.chatRequestCount();
    int fd = openStream(server.port(), r.streamed ? helloStreamed : hello);
    ASSERT_GE(fd, 0);
    if (r.streamed) {
      EXPECT_THAT(readUntil(fd, R"("content":"C")"), HasSubstr(R"("content":"C")"));
    } else {
      // A plain answer shows the client nothing while it is being written, so the engine's count
      // is what tells that the request is in progress.
      ASSERT_TRUE(engine.waitForChatRequests(asked + 1, std::chrono::seconds(30)));
    }
    if (r.reset) {
      // Lingering switched on with a time of zero makes close() send a reset instead of the usual
      // orderly end.
      linger abort{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    auto left = std::chrono::steady_clock::now();
    ::close(fd);
    ASSERT_TRUE(engine.waitForClosedTransfers(++closed, std::chrono::seconds(30)));
    // Not a limit (the machine may be busy), but worth seeing in the log.
    RecordProperty(std::string(r.streamed ? "streamed" : "plain") +
                       (r.reset ? "_reset" : "_close") + "_engine_closed_after_us",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        engine.lastClosedTransferAt() - left)
                                        .count()));

    // The slot is free: the next question is answered, not refused as busy.
    auto next = post(server.port(), "/v1/chat/completions",
                     R"({"messages":[{"role":"user","content":"and now?"}]})");
    EXPECT_EQ(next.status, 200) << next.raw;
    EXPECT_EQ(Value::parse(next.body)["choices"][0]["message"]["content"], "next answer");
  }
}

// Each delta, even one that ends inside a character, reaches the client
// before the engine sends the next: the engine holds after every delta until
// the client has seen its piece. A piece held back would stop the stream.
TEST_F(Endpoint, SendsEveryPieceWhenItsDeltaArrives) {
  // Thirteen deltas, several of which change the character before them: a vowel sign, a joiner
  // between two emoji, the second half of a flag, an accent. A server that waited for a character
  // to be complete would hold some of these back.
  const std::vector<std::string> deltas = {
      "\u0928", "\u092e",     "\u0938",      "\u094d",     "\u0924", "\u0947", " \U0001F468",
      "\u200d", "\U0001F469", " \U0001F1EB", "\U0001F1F7", " e",     "\u0301"};
  // The role, then a delta and a hold for each of the 13 strings, then the finish and the end: 29
  // events.
  Value steps = Value::array({{{"role", "assistant"}}});
  for (const auto& d : deltas) {
    steps.push_back({{"delta", d}});
    steps.push_back({{"hold", true}});
  }
  steps.push_back({{"finish", "stop"}});
  steps.push_back({{"done", true}});
  engine.setScript({{"chat", {{"events", steps}}}});

  int fd = openStream(server.port());
  ASSERT_GE(fd, 0);
  std::string seen;
  std::size_t examined = 0;
  std::size_t pieces = 0;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    seen.append(buffer, static_cast<std::size_t>(n));
    // Handles each event once its blank line has arrived; `examined` marks the start of the first
    // incomplete one. The HTTP header ends in \r\n\r\n, which has no two adjacent \n, so it is
    // taken together with the role chunk and not counted as a piece.
    for (std::size_t end; (end = seen.find("\n\n", examined)) != std::string::npos;) {
      if (seen.substr(examined, end - examined).find(R"("content":)") != std::string::npos) {
        ++pieces;
        // One release for each piece seen lets the engine send the next delta. Releasing before
        // the piece arrived would hide a delay in the server.
        engine.release();
      }
      examined = end + 2;
    }
  }
  ::close(fd);
  // Fewer pieces than deltas would mean that some were merged into one chunk.
  EXPECT_EQ(pieces, deltas.size());
  ASSERT_TRUE(seen.starts_with(streamHeader)) << seen;
  std::vector<std::string> expected = {"role:assistant"};
  for (const auto& d : deltas) expected.push_back("content:" + d);
  expected.push_back("end:stop");
  expected.push_back("[DONE]");
  EXPECT_EQ(shape(seen.substr(streamHeader.size())), expected);
}

}  // namespace
