/*
 * Turns one audio file into a result document with an exit code. `transcribe` makes its checks,
 * starts a recognition task and blocks in `waitOnSemaphore`. The task's handler goes through
 * `recordRecognition`, which fills a shared `RecognitionOutcome` and calls `done` to end the wait.
 * `transcriptOutcome` reads that record, so it has to run after the wait.
 */
#include "speech/transcription.h"

#include <memory>

#include "platform/text.h"
#include "speech/wait.h"

namespace speech {

namespace recognition = platform::speech_recognition;

void recordRecognition(RecognitionOutcome& outcome, const recognition::RecognitionResult* result,
                       const recognition::RecognitionError* error,
                       const std::function<void()>& done) {
  // Without this, an error after a final result would leave both fields set and call `done` again.
  if (outcome.finished.load()) return;
  if (error) {
    outcome.error = *error;
  } else if (result && result->isFinal) {
    outcome.transcript = result->bestTranscription.formattedString;
  } else {
    return;
  }
  // Stored after the field and before `done`, so a thread that sees `finished` as true also sees
  // what was recorded.
  outcome.finished.store(true);
  done();
}

Outcome transcriptOutcome(const RecognitionOutcome& outcome) {
  using platform::text::TrimSet;
  if (outcome.transcript &&
      !platform::text::trimmed(*outcome.transcript, TrimSet::whitespaceAndNewlines).empty()) {
    return {{{"text", *outcome.transcript}}, 0};
  }
  if (outcome.error && outcome.error->code == recognition::noSpeechCode) {
    return {errorDocument("no_speech"), 3};
  }
  if (outcome.error) return {errorDocument("failed", outcome.error->localizedDescription), 3};
  return {errorDocument("failed", "no result"), 3};
}

Outcome transcribe(std::span<const std::string> arguments, const std::string& locale) {
  // `arguments[0]` is the command, so a size of 1 means no path; returning here keeps
  // `arguments[1]` in range.
  if (arguments.size() < 2) return {errorDocument("failed", "no file"), 2};
  recognition::URLRecognitionRequest request{.url = arguments[1]};
  if (recognition::authorizationStatus() != recognition::AuthorizationStatus::authorized) {
    return {errorDocument("not_authorized"), 3};
  }
  auto recognizer = recognition::SpeechRecognizer::forLocale(locale);
  if (!recognizer || !recognizer->isAvailable()) return {errorDocument("unavailable"), 3};
  if (!recognizer->supportsOnDeviceRecognition()) return {errorDocument("no_on_device"), 3};

  request.requiresOnDeviceRecognition = true;
  request.shouldReportPartialResults = false;
  request.addsPunctuation = true;
  request.program = programName;

  // Shared with the handler, which the recognition may keep after we are done.
  auto outcome = std::make_shared<RecognitionOutcome>();
  // The body runs before `waitOnSemaphore` returns, so it can capture by reference; the handler
  // may run later and copies `outcome` and `done`.
  waitOnSemaphore([&](std::function<void()> done) {
    recognizer->recognitionTask(request,
                                [outcome, done](const recognition::RecognitionResult* result,
                                                const recognition::RecognitionError* error) {
                                  recordRecognition(*outcome, result, error, done);
                                });
  });
  return transcriptOutcome(*outcome);
}

}  // namespace speech
