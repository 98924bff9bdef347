#include "speech/commands.h"

#include "platform/locale/locale.h"
#include "platform/speech_recognition/speech_recognizer.h"
#include "speech/option.h"
#include "speech/speech_status.h"
#include "speech/transcription.h"
#include "speech/wait.h"

namespace speech {

platform::json::Value errorDocument(const std::string& code, const std::string* message) {
  platform::json::Value document = {{"error", code}};
  if (message) document["message"] = *message;
  return document;
}

Outcome run(const std::vector<std::string>& arguments) {
  // The locale is settled before the command is looked at.
  std::string locale =
      option(arguments, "--locale").value_or(platform::locale::currentIdentifier());
  const std::string usage = usageLine;
  if (arguments.empty()) return {errorDocument("failed", &usage), 2};

  const std::string& command = arguments.front();
  if (command == "status") return {status(locale), 0};
  if (command == "request") {
    using platform::speech_recognition::AuthorizationStatus;
    if (platform::speech_recognition::authorizationStatus() == AuthorizationStatus::notDetermined) {
      waitOnSemaphore([](std::function<void()> done) {
        platform::speech_recognition::requestAuthorization([done](AuthorizationStatus) { done(); });
      });
    }
    return {status(locale), 0};
  }
  if (command == "transcribe") return transcribe(arguments, locale);
  return {errorDocument("failed", &usage), 2};
}

}  // namespace speech
