#include "completion/model_bridge.h"

#include <gtest/gtest.h>

namespace completion {
namespace {

namespace lm = platform::language_model;

TEST(Pieces, FollowTheSnapshotSequence) {
  struct Case {
    const char* name;
    std::vector<std::string> snapshots;
    std::vector<std::string> pieces;
  } cases[] = {
      {"growing", {"H", "He", "Hello"}, {"H", "e", "llo"}},
      {"a repeat gives nothing", {"Hello", "Hello"}, {"Hello"}},
      {"a revision skips the old length", {"Hello", "Help me"}, {"Hello", "me"}},
      {"a shorter revision gives the empty piece", {"Hello", "Hi"}, {"Hello", ""}},
      {"a combining accent joins the last character", {"Cafe", "Cafe\xCC\x81"}, {"Cafe", ""}},
      {"the second half of a flag",
       {"\xF0\x9F\x87\xAB", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
       {"\xF0\x9F\x87\xAB", ""}},
      {"after a flag",
       {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!"},
       {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "!"}},
      {"no snapshot", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string previous;
    std::vector<std::string> pieces;
    for (const auto& content : c.snapshots) {
      if (auto p = piece(previous, content)) pieces.push_back(*p);
      previous = content;
    }
    EXPECT_EQ(pieces, c.pieces);
  }
}

TEST(ModelFailures, MapGenerationErrors) {
  using Case = lm::GenerationError::Case;
  struct Row {
    Case kind;
    ModelFailure failure;
  } rows[] = {
      {Case::exceededContextWindowSize,
       ModelFailure::failed("too_long", "the conversation is too long for Apple Intelligence")},
      {Case::assetsUnavailable, ModelFailure::unavailable("model_not_ready")},
      {Case::guardrailViolation,
       ModelFailure::failed("guardrail", "Apple Intelligence declined to answer")},
      {Case::unsupportedLanguageOrLocale,
       ModelFailure::failed("unsupported_language",
                            "Apple Intelligence does not speak this language")},
      {Case::rateLimited, ModelFailure::failed("busy", "Apple Intelligence is busy")},
      {Case::concurrentRequests, ModelFailure::failed("busy", "Apple Intelligence is busy")},
      {Case::other, ModelFailure::failed("failed", "what the engine said")},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(modelFailure({r.kind, "what the engine said"}), r.failure);
  }
}

}  // namespace
}  // namespace completion
