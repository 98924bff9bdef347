/*
 * Runs a session against a scripted fake engine over loopback and checks three things: the
 * snapshots handed to the caller, the value or error returned, and the request the engine
 * received. Most tests are tables whose rows give the engine's answer as JSON; the script is
 * installed first, ask() then makes one blocking call, and the outcome is compared. The row loops
 * share one engine, so a script must be set before the call it is meant for. Tests that must act
 * while an answer is still streaming call the session directly with a callback of their own.
 */
#include "platform/language_model/language_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/fake_engine/fake_engine.h"
#include "platform/testing/loopback.h"
#include "platform/text.h"

namespace platform::language_model {
namespace {

using json::Value;
using Case = GenerationError::Case;

// A default-made result holds a value, FinishReason::stop, which would read as success, so ask()
// must overwrite it before anyone looks at it.
struct Outcome {
  // Filled during the call, so it also keeps what was delivered before a failure.
  std::vector<std::string> snapshots;
  std::expected<FinishReason, StreamError> result;
};

// The model "m1" and the prompt "Hi" are fixed here, and the request test spells both out in its
// expected JSON, so a change here must be made there too. Passing std::nullopt for the
// instructions is not the same as leaving them out: omitted, they become "Be brief.".
Outcome ask(const std::string& baseUrl, std::optional<std::string> instructions = "Be brief.",
            GenerationOptions options = {}, std::optional<std::string> key = std::nullopt) {
  // A new session for every call, so no table row can depend on the session state of the row
  // before.
  LanguageModelSession session({.baseUrl = baseUrl, .model = "m1", .key = std::move(key)},
                               std::move(instructions));
  Outcome o;
  // The callback may hold o by reference because streamResponse blocks and calls it on this same
  // thread; o is complete once the call returns.
  o.result = session.streamResponse("Hi", options,
                                    [&](const std::string& s) { o.snapshots.push_back(s); });
  return o;
}

// Each snapshot is the one before with more appended, and the last one is
// all of it. Returns the last one ("" for none).
std::string checked(const std::vector<std::string>& snapshots) {
  // back() on an empty vector is undefined, and an answer without text legitimately has no
  // snapshots.
  if (snapshots.empty()) return "";
  const std::string& whole = snapshots.back();
  // EXPECT rather than ASSERT, since ASSERT needs a function returning void. {"a","ab"} passes;
  // {"a","a"} fails at index 1, because a delta that adds nothing must not make a snapshot;
  // {"b","ab"} fails at index 0, because "ab" does not start with "b".
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const std::string& s = snapshots[i];
    if (i > 0) {
      EXPECT_GT(s.size(), snapshots[i - 1].size());
    }
    EXPECT_TRUE(whole.starts_with(s)) << "snapshot " << i << " is not the start of the text";
  }
  return whole;
}

// The snapshots that `deltas` make, one for each: the text so far.
std::vector<std::string> cumulative(const std::vector<std::string>& deltas) {
  std::vector<std::string> out;
  std::string sofar;
  // The append yields sofar itself and push_back copies it, so later appends leave earlier entries
  // alone: {"H","e","llo"} gives "H", "He", "Hello".
  for (const auto& d : deltas) out.push_back(sofar += d);
  return out;
}

// Events that arrive together, in one write of the engine.
std::string together(std::initializer_list<const char*> data) {
  std::string bytes;
  // The blank line is what ends an event. The data goes in as it stands, so a piece must not
  // contain a line break; "[DONE]" becomes "data: [DONE]" and an empty line.
  for (const char* d : data) bytes += std::string("data: ") + d + "\n\n";
  return bytes;
}

// The answers that count as complete. Either [DONE] arrived, or a finish reason did and the
// transfer then ended cleanly; the rows cover both ways, as well as events that must add no text.
TEST(LanguageModelSession, StreamsCumulativeSnapshots) {
  struct Row {
    const char* name;
    // The fake engine's script for the chat request, as JSON text that the loop parses.
    const char* answer;
    const char* text;  // the last snapshot; "" for none
    // The default also serves the row with "tool_calls": the session sets only "length" apart and
    // reports any other accepted reason as stop.
    FinishReason finish = FinishReason::stop;
  } rows[] = {
      {"deltas, finish reason and done", R"({"deltas":["H","e","llo"]})", "Hello"},
      // The engine ran out of room while writing: what it wrote is the answer.
      {"the slot filled by the answer", R"({"deltas":["a","b"],"finish_reason":"length"})", "ab",
       FinishReason::length},
      {"the last piece in the chunk with the finish reason length",
       R"({"events":[{"delta":"a"},{"raw":"data: {\"choices\":[{\"delta\":{\"content\":\"b\"},\"finish_reason\":\"length\"}]}\n\n"},{"done":true}]})",
       "ab", FinishReason::length},
      {"length without done", R"({"deltas":["a"],"finish_reason":"length","done":false})", "a",
       FinishReason::length},
      {"another finish reason", R"({"deltas":["a"],"finish_reason":"tool_calls"})", "a"},
      {"a finish reason without done", R"({"deltas":["a"],"done":false})", "a"},
      {"done without a finish reason", R"({"deltas":["a"],"finish_reason":null})", "a"},
      {"no delta at all", R"({"deltas":[]})", ""},
      {"empty and null contents add nothing",
       R"({"events":[{"delta":""},{"delta":"a"},{"raw":"data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n\n"},{"finish":"stop"}]})",
       "a"},
      {"usage chunks and chunks without choices",
       R"({"events":[{"delta":"a"},{"raw":"data: {\"choices\":[],\"usage\":{}}\n\ndata: {\"object\":\"x\"}\n\n"},{"done":true}]})",
       "a"},
      {"carriage returns and comments",
       R"({"events":[{"raw":": keep-alive\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n"},{"done":true}]})",
       "a"},
      {"nothing after done counts",
       R"({"events":[{"delta":"a"},{"done":true},{"raw":"data: nonsense\n\n"}]})", "a"},
      {"ended by closing the connection", R"({"deltas":["a"],"framing":"close"})", "a"},
      // Done ends the answer even while the engine keeps the connection open.
      {"an engine that lingers after done",
       R"({"events":[{"delta":"a"},{"done":true},{"delay_ms":3600000}]})", "a"},
  };
  testing_support::FakeEngine engine(Value::object());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Must come before ask(), as the engine starts with an empty script and would otherwise still
    // hold the previous row's.
    engine.setScript({{"chat", Value::parse(r.answer)}});
    auto o = ask(engine.baseUrl());
    // ASSERT, because the next line dereferences the result, which is undefined when it holds an
    // error.
    ASSERT_TRUE(o.result.has_value());
    EXPECT_EQ(*o.result, r.finish);
    // checked() tests the growth and returns the last snapshot, so a row needs to state just the
    // final text.
    EXPECT_EQ(checked(o.snapshots), r.text);
  }
}

// Failures come by two routes: an HTTP status other than 200, whose body is collected and
// classified at the end, and a 200 answer that goes wrong while streaming. The first kind has no
// snapshots; the second keeps the text read before the failure. Descriptions are compared in full,
// so rewording one in the session means changing its rows here.
TEST(LanguageModelSession, MapsEngineFailures) {
  struct Row {
    const char* name;
    const char* answer;
    // Chosen from status, type, code and words together: a 503 saying "Loading model" is
    // assetsUnavailable, while a 503 saying "no slot available" is concurrentRequests.
    Case kind;
    const char* description;  // the whole of it; "..." at the end stands for libcurl's words
    const char* text;         // the last snapshot; "" for none
  } rows[] = {
      {"llama.cpp context overflow",
       R"({"status":400,"body":{"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error","n_prompt_tokens":5000,"n_ctx":4096}}})",
       Case::exceededContextWindowSize,
       "the model engine answered HTTP 400: the request exceeds the available context size, try "
       "increasing it",
       ""},
      {"the usual shape's context overflow",
       R"({"status":400,"body":{"error":{"message":"This model's maximum context length is 8192 tokens.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}}})",
       Case::exceededContextWindowSize,
       "the model engine answered HTTP 400: This model's maximum context length is 8192 tokens.",
       ""},
      {"a context overflow told only in words",
       R"({"status":400,"body":{"error":"input length exceeds the context length"}})",
       Case::exceededContextWindowSize,
       "the model engine answered HTTP 400: input length exceeds the context length", ""},
      // Only the refusal of the prompt, which comes as a 400, is about the context.
      {"a context error with another status",
       R"({"status":500,"body":{"error":{"message":"context size exceeded","type":"exceed_context_size_error"}}})",
       Case::other, "the model engine answered HTTP 500: context size exceeded", ""},
      {"another bad request",
       R"({"status":400,"body":{"error":{"message":"temperature must be a number","type":"invalid_request_error","code":null}}})",
       Case::other, "the model engine answered HTTP 400: temperature must be a number", ""},
      {"rate limited", R"({"status":429,"body":{"error":{"message":"slow down"}}})",
       Case::rateLimited, "the model engine answered HTTP 429: slow down", ""},
      {"llama.cpp still loading",
       R"({"status":503,"body":{"error":{"code":503,"message":"Loading model","type":"unavailable_error"}}})",
       Case::assetsUnavailable, "the model engine answered HTTP 503: Loading model", ""},
      {"llama.cpp busy",
       R"({"status":503,"body":{"error":{"code":503,"message":"no slot available","type":"unavailable_error"}}})",
       Case::concurrentRequests, "the model engine answered HTTP 503: no slot available", ""},
      {"Ollama's queue full",
       R"({"status":503,"body":{"error":{"message":"server busy, please try again.  maximum pending requests exceeded","type":"api_error","param":null,"code":null}}})",
       Case::concurrentRequests,
       "the model engine answered HTTP 503: server busy, please try again.  maximum pending "
       "requests exceeded",
       ""},
      {"Ollama's missing model",
       R"({"status":404,"body":{"error":{"message":"model \"m1\" not found, try pulling it first","type":"api_error","param":null,"code":null}}})",
       Case::assetsUnavailable,
       "the model engine answered HTTP 404: model \"m1\" not found, try pulling it first", ""},
      {"the usual shape's missing model",
       R"({"status":404,"body":{"error":{"message":"The model does not exist","type":"invalid_request_error","code":"model_not_found"}}})",
       Case::assetsUnavailable, "the model engine answered HTTP 404: The model does not exist", ""},
      {"a plain-text failure", R"({"status":500,"body":"out of memory\n"})", Case::other,
       "the model engine answered HTTP 500: out of memory", ""},
      {"content filter after a piece", R"({"deltas":["a"],"finish_reason":"content_filter"})",
       Case::guardrailViolation, "the model engine's content filter stopped the answer", "a"},
      {"an error event after two pieces",
       R"({"events":[{"delta":"a"},{"delta":"b"},{"error":{"message":"boom","type":"server_error"}},{"done":true}]})",
       Case::other, "the model engine reported an error during the answer: boom", "ab"},
      {"an error field, as older engines send it",
       R"({"events":[{"delta":"a"},{"raw":"error: {\"code\":500,\"message\":\"slot died\"}\n\n"}]})",
       Case::other, "the model engine reported an error during the answer: slot died", "a"},
      {"a malformed event",
       R"({"events":[{"delta":"a"},{"raw":"data: {\"choices\n\n"},{"done":true}]})", Case::other,
       "the model engine sent a malformed event: {\"choices", "a"},
      {"content that is not text",
       R"({"events":[{"raw":"data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n\n"},{"done":true}]})",
       Case::other,
       "the model engine sent a malformed event: {\"choices\":[{\"delta\":{\"content\":7}}]}", ""},
      {"dropped mid-stream", R"({"events":[{"delta":"a"},{"delta":"b"},{"drop":true}]})",
       Case::other, "the model engine's answer broke off: ...", "ab"},
      {"ended with neither finish reason nor done",
       R"({"deltas":["a"],"finish_reason":null,"done":false})", Case::other,
       "the model engine's answer ended without a finish reason: it was cut off", "a"},
      {"closed with neither finish reason nor done",
       R"({"events":[{"delta":"a"},{"drop":true}],"framing":"close"})", Case::other,
       "the model engine's answer ended without a finish reason: it was cut off", "a"},
  };
  testing_support::FakeEngine engine(Value::object());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    engine.setScript({{"chat", Value::parse(r.answer)}});
    auto o = ask(engine.baseUrl());
    // error() may be read only when there is no value, so the test has to stop here otherwise.
    ASSERT_FALSE(o.result.has_value());
    // Null when the variant holds a PlatformError, so the next check also proves that the failure
    // was reported as one of generation.
    auto* failure = std::get_if<GenerationError>(&o.result.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, r.kind);
    std::string_view expected = r.description;
    // The three dots are cut off and the rest is compared as a prefix: "the model engine's answer
    // broke off: ..." requires the text up to and including the space after the colon. A
    // description that truly ended in three dots would therefore be checked only up to them.
    if (expected.ends_with("...")) {
      EXPECT_THAT(failure->description,
                  testing::StartsWith(std::string(expected.substr(0, expected.size() - 3))));
    } else {
      EXPECT_EQ(failure->description, expected);
    }
    // Text delivered before the failure must still be there: the error event after "a" and "b"
    // leaves "ab".
    EXPECT_EQ(checked(o.snapshots), r.text);
  }
}

TEST(LanguageModelSession, AnEngineThatRefusesConnectionsIsAFailure) {
  // A bound socket that does not listen refuses every connection.
  testing_support::ReservedPort refusing;
  // The "/v1" belongs to the base URL; the session appends just "/chat/completions", and the
  // description must name the joined address.
  std::string url = "http://127.0.0.1:" + refusing.text() + "/v1";
  auto o = ask(url);
  ASSERT_FALSE(o.result.has_value());
  auto* failure = std::get_if<GenerationError>(&o.result.error());
  ASSERT_NE(failure, nullptr);
  // An engine that cannot be reached is not assetsUnavailable; that case is kept for an engine
  // that answers but has no model ready.
  EXPECT_EQ(failure->kind, Case::other);
  // libcurl's own words follow.
  EXPECT_THAT(failure->description, testing::StartsWith("the model engine cannot be reached at " +
                                                        url + "/chat/completions: "));
}

// Compares the whole request body, so an extra field, such as a token limit, fails as surely as a
// missing one.
TEST(LanguageModelSession, SendsOneStreamedRequest) {
  struct Row {
    const char* name;
    // Presence decides, not content: "\n" is still sent as a system message, while std::nullopt
    // sends none.
    std::optional<std::string> instructions;
    // Absent means that the request has no temperature field at all. The values 5.0 and -1.5 show
    // that nothing is clamped on the way.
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
  // One script serves all rows, since only what the engine was sent matters here.
  testing_support::FakeEngine engine(Value::parse(R"({"chat":{"deltas":["x"]}})"));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The row's instructions are passed even when absent, as the default argument would otherwise
    // add "Be brief.".
    auto o = ask(engine.baseUrl(), r.instructions, {.temperature = r.temperature});
    EXPECT_TRUE(o.result.has_value());
    // Both sides are parsed before comparing because the session writes its keys in no fixed
    // order.
    EXPECT_EQ(Value::parse(engine.lastChatRequest()), Value::parse(r.request));
  }
}

TEST(LanguageModelSession, SendsTheEngineKeyAsABearerToken) {
  // The key in the script makes the engine demand it, so the first call shows that the header is
  // accepted and the second what happens without it.
  testing_support::FakeEngine engine(Value::parse(R"({"key":"s3cret","chat":{"deltas":["ok"]}})"));
  auto o = ask(engine.baseUrl(), "Be brief.", {}, "s3cret");
  EXPECT_TRUE(o.result.has_value());
  EXPECT_EQ(engine.lastAuthorization(), "Bearer s3cret");

  // Without the key such an engine refuses, which is no answer.
  o = ask(engine.baseUrl());
  ASSERT_FALSE(o.result.has_value());
  // With no key in the engine settings the request must carry no authorization, rather than an
  // empty bearer token.
  EXPECT_EQ(engine.lastAuthorization(), "");
  auto* failure = std::get_if<GenerationError>(&o.result.error());
  ASSERT_NE(failure, nullptr);
  // Status 401 matches none of the cases the session tells apart and falls through to other.
  EXPECT_EQ(failure->kind, Case::other);
  EXPECT_EQ(failure->description, "the model engine answered HTTP 401: Invalid API Key");
}

// However the engine splits its deltas, even inside a character, and whether
// its events arrive one at a time or together, every delta makes its snapshot
// as soon as it is read: the engine sends the next one only once the snapshot
// of the one before has been handed over.
TEST(LanguageModelSession, HandsOverEveryDeltaAtOnce) {
  struct Row {
    const char* name;
    // Sent three ways below: as separate deltas, in one write, and with a hold after each. All
    // three must give the same snapshots.
    std::vector<std::string> deltas;
  } rows[] = {
      // Newer rules join the conjunct into one character, older ones do not.
      {"a consonant, its virama and the next consonant",
       {"\u0928", "\u092e", "\u0938", "\u094d", "\u0924", "\u0947"}},
      {"the halves of a flag", {"\U0001F1EB", "\U0001F1F7", "!"}},
      {"an emoji, its joiner and its partner", {"\U0001F468", "\u200d", "\U0001F469", " x"}},
      {"a letter and its combining accent", {"e", "\u0301"}},
      {"each character complete", {"ab", "c"}},
      {"everything in one delta", {"\U0001F1EB\U0001F1F7 e\u0301"}},
  };
  testing_support::FakeEngine engine(Value::object());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The same deltas as ready-made stream bytes, for the engine to send in a single write.
    std::string oneWrite;
    // Opens with a role event, which has no content and so must make no snapshot. For the deltas
    // "e" and an accent the steps become: role, "e", hold, accent, hold, finish, done.
    Value heldSteps = Value::array({{{"role", "assistant"}}});
    for (const auto& d : r.deltas) {
      // Goes through the JSON writer so that the delta is quoted correctly; the result is one
      // chunk with one choice, whose delta has the content d.
      auto chunk = json::write({{"choices", Value::array({{{"delta", {{"content", d}}}}})}},
                               json::KeyOrder::unordered);
      oneWrite += "data: " + *chunk + "\n\n";
      heldSteps.push_back({{"delta", d}});
      heldSteps.push_back({{"hold", true}});
    }
    // No finish reason is sent in this variant; [DONE] alone completes the answer.
    oneWrite += "data: [DONE]\n\n";
    heldSteps.push_back({{"finish", "stop"}});
    heldSteps.push_back({{"done", true}});

    engine.setScript({{"chat", {{"deltas", r.deltas}}}});
    auto apart = ask(engine.baseUrl());
    EXPECT_TRUE(apart.result.has_value());
    // Compared exactly instead of with checked(), which would accept two deltas merged into one
    // snapshot.
    EXPECT_EQ(apart.snapshots, cumulative(r.deltas));

    engine.setScript({{"chat", {{"events", Value::array({{{"raw", oneWrite}}})}}}});
    // This local hides the helper function of the same name for the rest of the loop body.
    auto together = ask(engine.baseUrl());
    EXPECT_TRUE(together.result.has_value());
    EXPECT_EQ(together.snapshots, cumulative(r.deltas));

    // A snapshot held back for the next delta would wait for ever here: each
    // delta is followed by a hold that only its own snapshot releases.
    testing_support::FakeEngine stepwise(Value{{"chat", {{"events", heldSteps}}}});
    // ask() cannot be used here, because its callback just records and this one must also release
    // the engine.
    LanguageModelSession session({.baseUrl = stepwise.baseUrl(), .model = "m1"}, std::nullopt);
    std::vector<std::string> snapshots;
    auto result = session.streamResponse("Hi", {}, [&](const std::string& s) {
      snapshots.push_back(s);
      // Runs inside the callback, while streamResponse is still blocked. Every snapshot frees one
      // hold, so three deltas need three snapshots before the finish step can be reached.
      stepwise.release();
    });
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(snapshots, cumulative(r.deltas));
  }
}

// An engine that sends faster than the answer is read still has each of its
// deltas make a snapshot of its own: none waits for the rest of the read.
TEST(LanguageModelSession, MakesASnapshotForEveryDeltaOfOneRead) {
  constexpr int deltas = 500;
  std::string bytes;
  std::vector<std::string> each;
  // Delta i is a space, "w" and the last digit of i, so 12 gives " w2". Each is three bytes long,
  // and the full text comes to 1500 bytes.
  for (int i = 0; i < deltas; ++i) {
    each.push_back(" w" + std::to_string(i % 10));
    // The content must match what was just put in each, since the expected snapshots are built
    // from there. The raw string stops before the digit so that it can be inserted, and an
    // ordinary string closes the event.
    bytes += R"(data: {"choices":[{"delta":{"content":" w)" + std::to_string(i % 10) + "\"}}]}\n\n";
  }
  bytes += "data: [DONE]\n\n";
  testing_support::FakeEngine engine(
      Value{{"chat", {{"events", Value::array({{{"raw", bytes}}})}}}});
  auto o = ask(engine.baseUrl());
  EXPECT_TRUE(o.result.has_value());
  // Requires 500 snapshots; joining the deltas of one read would give fewer, even though the final
  // text would be the same.
  EXPECT_EQ(o.snapshots, cumulative(each));
}

// Events that arrive together end the way they would one at a time: what
// came before a failure is handed over, nothing after it is.
TEST(LanguageModelSession, EventsThatArriveTogetherFailAsAlone) {
  struct Row {
    const char* name;
    // Built by together(), so the events after the failure are already on their way when it is
    // found.
    std::string bytes;
    Case kind;
    const char* description;
    const char* text;  // the last snapshot
  } rows[] = {
      {"deltas and an error event",
       together({R"({"choices":[{"delta":{"content":"a"}}]})",
                 R"({"choices":[{"delta":{"content":"b"}}]})", R"({"error":{"message":"boom"}})"}),
       Case::other, "the model engine reported an error during the answer: boom", "ab"},
      {"a delta after a malformed event",
       together({R"({"choices":[{"delta":{"content":"a"}}]})", R"({"choices)",
                 R"({"choices":[{"delta":{"content":"c"}}]})", "[DONE]"}),
       Case::other, "the model engine sent a malformed event: {\"choices", "a"},
      {"a delta after the content filter",
       together({R"({"choices":[{"delta":{"content":"a"},"finish_reason":"content_filter"}]})",
                 R"({"choices":[{"delta":{"content":"c"}}]})", "[DONE]"}),
       Case::guardrailViolation, "the model engine's content filter stopped the answer", "a"},
  };
  testing_support::FakeEngine engine(Value::object());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    engine.setScript({{"chat", {{"events", Value::array({{{"raw", r.bytes}}})}}}});
    auto o = ask(engine.baseUrl());
    ASSERT_FALSE(o.result.has_value());
    auto* failure = std::get_if<GenerationError>(&o.result.error());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind, r.kind);
    EXPECT_EQ(failure->description, r.description);
    // A trailing "c" would show that events were still handled after the failure. In the content
    // filter row "a" is expected although it shares its chunk with the filter's finish reason,
    // because a chunk's text is added before its finish reason is looked at.
    EXPECT_EQ(checked(o.snapshots), r.text);
  }
}

// A stop from another thread closes the engine's transfer while the engine
// is between two deltas, and the answer fails; a stop that came first keeps
// the engine from being asked at all.
TEST(LanguageModelSession, AStopClosesTheTransfer) {
  // The script has no end of its own: after "a" the engine waits to be closed, so the call can
  // return only through the stop.
  testing_support::FakeEngine engine(Value::parse(
      R"({"chat":{"events":[{"role":"assistant"},{"delta":"a"},{"until_closed":true}]}})"));
  LanguageModelSession session({.baseUrl = engine.baseUrl(), .model = "m1"}, std::nullopt);
  model_engine::TransferStop stop;
  std::vector<std::string> snapshots;
  // Empty until the callback starts it. The script has a single delta, so it is assigned once;
  // assigning over a running thread would terminate the program.
  std::thread stopper;
  // After the first snapshot the transfer waits for the engine, which waits
  // for the close.
  auto result = session.streamResponse("Hi", {},
                                       [&](const std::string& s) {
                                         snapshots.push_back(s);
                                         // Stopping from a second thread, while this one goes back
                                         // to waiting for bytes, exercises the promise that a stop
                                         // works from any thread.
                                         stopper = std::thread([&] { stop.stop(); });
                                       },
                                       {.stop = &stop});
  // Joined before the assertions, since a failing ASSERT returns early and destroying an unjoined
  // thread terminates the program. The thread also uses stop, which must outlive it.
  stopper.join();
  ASSERT_FALSE(result.has_value());
  auto* failure = std::get_if<GenerationError>(&result.error());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->description, "the answer was stopped");
  EXPECT_EQ(snapshots, std::vector<std::string>{"a"});
  // Checked from the engine's side, where the close may be noticed a little later, hence a wait
  // with a limit instead of an immediate check.
  EXPECT_TRUE(engine.waitForClosedTransfers(1, std::chrono::seconds(30)));

  // Shared by the two calls that follow: it must stay 0 through the stopped one and be 1 after the
  // answered one.
  int sent = 0;
  model_engine::TransferStop early;
  early.stop();
  result = session.streamResponse("Hi", {}, [](const std::string&) {},
                                  {.stop = &early, .requestSent = [&] { ++sent; }});
  EXPECT_FALSE(result.has_value());
  // The count runs from the engine's start, so 1 is the first call's request and the stopped call
  // added none.
  EXPECT_EQ(engine.chatRequestCount(), 1);
  EXPECT_EQ(sent, 0);

  // Unstopped, the same session answers as before, and says when the request
  // went out, before the answer's first snapshot.
  engine.setScript(Value::parse(R"({"chat":{"deltas":["ok"]}})"));
  // Never stopped; it is passed because requestSent is reported only when a stop is given.
  model_engine::TransferStop unused;
  // Starts at -1 so that a snapshot that never came (-1) can be told from one that came before the
  // request was reported (0).
  int sentBeforeSnapshot = -1;
  int reads = 0;
  result = session.streamResponse(
      "Hi", {}, [&](const std::string&) { sentBeforeSnapshot = sent; },
      {.stop = &unused, .afterRead = [&] { ++reads; }, .requestSent = [&] { ++sent; }});
  EXPECT_TRUE(result.has_value());
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(sentBeforeSnapshot, 1);
  // A lower bound, because how many reads the answer's bytes take is up to the transport.
  EXPECT_GE(reads, 1);
}

}  // namespace
}  // namespace platform::language_model
