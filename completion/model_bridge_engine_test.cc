// The model bridge against a scripted engine in this process. One engine
// serves every case here and each case sets its script.
#include <gtest/gtest.h>

#include "completion/folding.h"
#include "completion/model_bridge.h"
#include "platform/model_engine/engine.h"
#include "platform/model_engine/model_availability.h"
#include "platform/testing/fake_engine/fake_engine.h"

namespace completion {
namespace {

using platform::json::Value;

// Built on first use and never deleted, so one engine lives through all cases and what it has
// recorded can come from an earlier one.
testing_support::FakeEngine& engine() {
  static auto* e = new testing_support::FakeEngine(Value::object());
  return *e;
}

// The model name matters: a script whose model list lacks "fake-model" makes the model
// unavailable, so it is never asked.
EngineSetting setting() {
  return platform::model_engine::Engine{.baseUrl = engine().baseUrl(), .model = "fake-model"};
}

struct Answered {
  std::vector<std::string> pieces;
  std::expected<Answer, AnswerError> result;
};

// Runs one whole answer to the prompt "Hi" under the given script. The callback may hold a
// reference to the local result because answer() calls it on this thread and blocks until the
// answer is over.
Answered ask(const char* script, std::string_view instructions = "Be brief.",
             std::optional<double> temperature = std::nullopt) {
  engine().setScript(Value::parse(script));
  // The scripts differ from case to case, so no case may reuse the model
  // list of the one before.
  platform::model_engine::forgetAvailability();
  Answered a;
  a.result = answer(setting(), instructions, "Hi", temperature,
                    [&](const std::string& piece) { a.pieces.push_back(piece); });
  return a;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string whole;
  for (const auto& p : pieces) whole += p;
  return whole;
}

TEST(ModelBridge, HandsOutPiecesAndReturnsTheWholeText) {
  struct Row {
    const char* name;
    const char* script;
    std::vector<std::string> pieces;  // one per delta, as it came
    const char* text;
    FinishReason finish = FinishReason::stop;
  } rows[] = {
      {"deltas one after another",
       R"({"chat":{"deltas":["H","e","llo"]}})",
       {"H", "e", "llo"},
       "Hello"},
      // The accent goes out the moment it comes, though it joins the letter before it.
      {"an accent joined to the last character",
       R"({"chat":{"deltas":["Cafe","\u0301"]}})",
       {"Cafe", "\xCC\x81"},
       "Cafe\xCC\x81"},
      {"the same events in one write",
       R"({"chat":{"events":[{"raw":"data: {\"choices\":[{\"delta\":{\"content\":\"Cafe\"}}]}\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"\u0301\"}}]}\n\n"},{"finish":"stop"},{"done":true}]}})",
       {"Cafe", "\xCC\x81"},
       "Cafe\xCC\x81"},
      {"no delta at all", R"({"chat":{"deltas":[]}})", {}, ""},
      // The engine ran out of room while writing: the text is the answer.
      {"an answer that filled the engine's slot",
       R"({"chat":{"deltas":["a","b"],"finish_reason":"length"}})",
       {"a", "b"},
       "ab",
       FinishReason::length},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto a = ask(r.script);
    ASSERT_TRUE(a.result.has_value());
    EXPECT_EQ(*a.result, (Answer{r.text, r.finish}));
    EXPECT_EQ(a.pieces, r.pieces);
  }
}

// Only the empty string counts as no instructions: it leaves out the system message, while a lone
// line feed is sent as one.
TEST(ModelBridge, PassesInstructionsOnlyWhenThereAreAny) {
  ask(R"({"chat":{"deltas":["x"]}})", "", 0.25);
  auto sent = Value::parse(engine().lastChatRequest());
  EXPECT_EQ(sent["messages"], Value::parse(R"([{"role":"user","content":"Hi"}])"));
  // 0.25 has an exact binary form, so it can be compared for equality after its trip through JSON.
  EXPECT_EQ(sent["temperature"], 0.25);
  EXPECT_FALSE(sent.contains("max_tokens"));
  EXPECT_FALSE(sent.contains("max_completion_tokens"));

  ask(R"({"chat":{"deltas":["x"]}})", "\n");
  sent = Value::parse(engine().lastChatRequest());
  EXPECT_EQ(sent["messages"][0], Value::parse(R"({"role":"system","content":"\n"})"));
  // This second call gave no temperature, and the member is then absent rather than null.
  EXPECT_FALSE(sent.contains("temperature"));
}

TEST(ModelBridge, FailsWithModelFailures) {
  struct Row {
    const char* name;
    const char* script;
    ModelFailure failure;  // for "failed", the message is checked to start with this
    const char* text;      // what the pieces come to
  } rows[] = {
      {"an error event after two pieces",
       R"({"chat":{"events":[{"delta":"a"},{"delta":"b"},{"error":{"message":"boom"}}]}})",
       ModelFailure::failed("failed", "the model engine reported an error during the answer: boom"),
       "ab"},
      {"context overflow",
       R"({"chat":{"status":400,"body":{"error":{"message":"too big","type":"exceed_context_size_error"}}}})",
       ModelFailure::failed("too_long", "the conversation is too long for Apple Intelligence"), ""},
      {"model missing from the engine",
       R"({"chat":{"status":404,"body":{"error":{"message":"model \"fake-model\" not found, try pulling it first"}}}})",
       ModelFailure::unavailable(Availability::modelNotReady), ""},
      {"content filter", R"({"chat":{"deltas":["a"],"finish_reason":"content_filter"}})",
       ModelFailure::failed("guardrail", "Apple Intelligence declined to answer"), "a"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto a = ask(r.script);
    ASSERT_FALSE(a.result.has_value());
    ASSERT_TRUE(std::holds_alternative<ModelFailure>(a.result.error()));
    EXPECT_EQ(std::get<ModelFailure>(a.result.error()), r.failure);
    EXPECT_EQ(joined(a.pieces), r.text);
  }
}

// After a pause, when the latest list found the model, the answer itself
// tells whether the model is there: an engine that no longer has it refuses
// the answer, the list is asked then, and the failure is the list's word.
// Once a list has lacked the model, the engine is not asked for answers
// until one finds it again.
TEST(ModelBridge, AnUnavailableModelIsAskedForOnlyAfterItWasFound) {
  const char* scripts[] = {
      R"({"models":{"ids":["another-model"]},"chat":{"deltas":["x"]}})",
      R"({"models":{"status":503,"body":{"error":{"message":"Loading model"}}},"chat":{"status":503,"body":{"error":{"message":"Loading model"}}}})",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    ASSERT_TRUE(ask(R"({"chat":{"deltas":["found"]}})").result.has_value());
    int asked = engine().chatRequestCount();
    int listed = engine().modelRequestCount();
    auto a = ask(script);
    EXPECT_EQ(engine().chatRequestCount(), asked + 1);
    EXPECT_EQ(engine().modelRequestCount(), listed + 1);  // after the failure
    ASSERT_FALSE(a.result.has_value());
    EXPECT_EQ(std::get<ModelFailure>(a.result.error()),
              ModelFailure::unavailable(Availability::modelNotReady));
    EXPECT_EQ(a.pieces, std::vector<std::string>{});

    a = ask(script);
    EXPECT_EQ(engine().chatRequestCount(), asked + 1);  // not asked again
    ASSERT_FALSE(a.result.has_value());
    EXPECT_EQ(std::get<ModelFailure>(a.result.error()),
              ModelFailure::unavailable(Availability::modelNotReady));
  }
  // An answer that succeeds needs no list.
  ASSERT_TRUE(ask(R"({"chat":{"deltas":["found"]}})").result.has_value());
  int listed = engine().modelRequestCount();
  EXPECT_TRUE(ask(R"({"chat":{"deltas":["again"]}})").result.has_value());
  EXPECT_EQ(engine().modelRequestCount(), listed);
}

}  // namespace
}  // namespace completion
