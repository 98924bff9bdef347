/*
 * Checks the recording of handler calls and the mapping of the record to a document, both from
 * tables and without a recognizer or audio. The first test replays a list of calls against one
 * outcome, the second fills an outcome by hand. The note of a case is printed when it fails.
 */
#include "speech/transcription.h"

#include <gtest/gtest.h>

namespace {

using platform::speech_recognition::RecognitionError;
using platform::speech_recognition::RecognitionResult;
using speech::RecognitionOutcome;

// One call of the recognition handler.
struct Call {
  // An empty field is passed to the handler as a null pointer, so `Call{}` is a call with neither.
  std::optional<RecognitionResult> result;
  std::optional<RecognitionError> error;
};

Call partial(std::string text) { return {RecognitionResult{false, {std::move(text)}}, {}}; }
Call final(std::string text) { return {RecognitionResult{true, {std::move(text)}}, {}}; }
Call failure(int code, std::string description) {
  return {{}, RecognitionError{code, std::move(description)}};
}
// The result is final, so its words would be recorded if the handler looked at it before the
// error.
Call failureWithResult(int code) {
  return {RecognitionResult{true, {"ignored words"}}, RecognitionError{code, "it broke"}};
}

TEST(RecognitionHandler, RecordsTheFirstErrorOrFinalResultOnly) {
  struct Case {
    const char* note;
    std::vector<Call> calls;
    // Also gives the expected `finished`, which has to be true exactly when `done` was called.
    int doneCalls;
    std::optional<std::string> transcript;
    std::optional<int> errorCode;
  };
  const Case cases[] = {
      {"a final result", {final("Go forward.")}, 1, "Go forward.", {}},
      {"partial results are ignored",
       {partial("go"), partial("go for"), final("Go forward.")},
       1,
       "Go forward.",
       {}},
      {"neither result nor error", {Call{}}, 0, {}, {}},
      {"only partial results", {partial("go")}, 0, {}, {}},
      {"an error", {failure(1110, "No speech detected")}, 1, {}, 1110},
      {"an error with a result", {failureWithResult(7)}, 1, {}, 7},
      {"an error after the final result", {final("Go."), failure(1101, "late")}, 1, "Go.", {}},
      {"a second final result", {final("Go."), final("Stop.")}, 1, "Go.", {}},
      {"a result after an error", {failure(1107, "unreadable"), final("Go.")}, 1, {}, 1107},
  };
  for (const auto& c : cases) {
    // Fresh for each case but shared by its calls, so earlier calls decide what later ones do.
    // With "Go." and then error 1101, the first call sets `finished` and the second returns at
    // once, leaving `done` at 1.
    RecognitionOutcome outcome;
    int done = 0;
    for (const auto& call : c.calls) {
      speech::recordRecognition(outcome, call.result ? &*call.result : nullptr,
                                call.error ? &*call.error : nullptr, [&] { ++done; });
    }
    EXPECT_EQ(done, c.doneCalls) << c.note;
    EXPECT_EQ(outcome.finished.load(), c.doneCalls > 0) << c.note;
    EXPECT_EQ(outcome.transcript, c.transcript) << c.note;
    EXPECT_EQ(outcome.error ? std::optional(outcome.error->code) : std::nullopt, c.errorCode)
        << c.note;
  }
}

TEST(TranscriptOutcome, MapsWhatWasRecordedToItsDocument) {
  struct Case {
    const char* note;
    std::optional<std::string> transcript;
    std::optional<RecognitionError> error;
    const char* document;
    int exitCode;
  };
  // The blank transcript ends in U+2028, a line separator, so trimming has to cover more than
  // ASCII white space.
  const Case cases[] = {
      {"a transcript", "Go forward ten meters.", {}, R"({"text":"Go forward ten meters."})", 0},
      {"kept untrimmed", " go\n", {}, R"({"text":" go\n"})", 0},
      {"no speech",
       {},
       RecognitionError{1110, "No speech detected"},
       R"({"error":"no_speech"})",
       3},
      {"another error",
       {},
       RecognitionError{1107, "The audio file \"a/b.wav\" is gone"},
       R"({"error":"failed","message":"The audio file \"a\/b.wav\" is gone"})",
       3},
      {"a blank transcript", " \t\n\u2028", {}, R"({"error":"failed","message":"no result"})", 3},
      {"nothing at all", {}, {}, R"({"error":"failed","message":"no result"})", 3},
  };
  for (const auto& c : cases) {
    RecognitionOutcome outcome;
    // `finished` stays false here, as `transcriptOutcome` reads just the two optional fields.
    outcome.transcript = c.transcript;
    outcome.error = c.error;
    auto result = speech::transcriptOutcome(outcome);
    // Sorted keys fix the order, `error` before `message`, so the documents can be compared as
    // text.
    EXPECT_EQ(platform::json::write(result.document, platform::json::KeyOrder::sorted), c.document)
        << c.note;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.note;
  }
}

}  // namespace
