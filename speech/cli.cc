/*
 * Turns the argument list into one JSON document and an exit code. The first argument alone
 * selects the command, and the chosen branch yields an Outcome, which run converts into a
 * platform::Ending. The Ending also carries the exit code for a lost document, so the caller can
 * apply it when delivery fails.
 */
#include "speech/cli.h"

#include "platform/locale/locale.h"
#include "platform/parsing.h"
#include "platform/speech_recognition/speech_recognizer.h"
#include "speech/commands.h"
#include "speech/speech_status.h"
#include "speech/transcription.h"
#include "speech/wait.h"

namespace speech {

namespace {

// A document that never reached the host is a failure like any other the
// tool reports.
constexpr int lostDocumentExitCode = 3;

Outcome answer(std::span<const std::string> arguments) {
  // The locale is settled before the command is looked at.
  std::string locale =
      platform::parsing::valueAfter(arguments, "--locale")
          .value_or(platform::locale::currentIdentifier());
  constexpr std::string_view usage =
      "usage: vessik-speech status|request|transcribe <file.wav> [--locale fr-FR]";
  // This has to precede front(), which is undefined on an empty span.
  if (arguments.empty()) return {errorDocument("failed", usage), 2};

  // Options are not skipped here: "--locale fr-FR status" takes "--locale" as the command and ends
  // with the usage document and code 2.
  const std::string& command = arguments.front();
  if (command == "status") return {status(locale), 0};
  if (command == "request") {
    using platform::speech_recognition::AuthorizationStatus;
    if (platform::speech_recognition::authorizationStatus() == AuthorizationStatus::notDetermined) {
      // The answer arrives through a callback, so this thread blocks until done() runs. The
      // delivered status is dropped because status() below reads it again.
      waitOnSemaphore([](std::function<void()> done) {
        platform::speech_recognition::requestAuthorization([done](AuthorizationStatus) { done(); });
      });
    }
    return {status(locale), 0};
  }
  if (command == "transcribe") return transcribe(arguments, locale);
  return {errorDocument("failed", usage), 2};
}

}  // namespace

platform::Ending run(std::span<const std::string> arguments) {
  Outcome outcome = answer(arguments);
  return {.output = platform::documentText(outcome.document, platform::json::KeyOrder::sorted),
          .exitCode = outcome.exitCode,
          .lostDocumentCode = lostDocumentExitCode};
}

}  // namespace speech
