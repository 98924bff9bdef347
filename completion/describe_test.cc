/*
 * Checks the code and message a client is told for both kinds of AnswerError: a ModelFailure,
 * which brings its own code or an availability word, and a PlatformError, which has only a
 * description and so gets the code "failed".
 */
#include <gtest/gtest.h>

#include "completion/chat_completions.h"

namespace completion {
namespace {

TEST(Describe, GivesTheCodeAndMessageOfAnyFailure) {
  struct Row {
    AnswerError error;
    const char* code;
    const char* message;
  } rows[] = {
      {ModelFailure::failed("busy", "Apple Intelligence is busy"), "busy",
       "Apple Intelligence is busy"},
      {ModelFailure::unavailable(Availability::notEnabled), "not_enabled",
       "Apple Intelligence is not available on this Mac (not_enabled)"},
      {ModelFailure::unavailable(Availability::unsupportedOs), "unsupported_os",
       "Apple Intelligence is not available on this Mac (unsupported_os)"},
      {platform::language_model::PlatformError{"the HTTP client cannot be set up"}, "failed",
       "the HTTP client cannot be set up"},
  };
  for (const auto& r : rows) {
    // For an unavailable model the word shows up twice, as the code and in brackets in the
    // message.
    auto d = describe(r.error);
    EXPECT_EQ(d.code, r.code);
    EXPECT_EQ(d.message, r.message);
  }
}

}  // namespace
}  // namespace completion
