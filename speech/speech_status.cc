/*
 * Combines the recognizer found for a locale with the current authorization status into one
 * document. The two are read independently, so a locale without a recognizer still reports the
 * permission word.
 */
#include "speech/speech_status.h"

#include "platform/speech_recognition/speech_recognizer.h"
#include "platform/text.h"

namespace speech {

std::string permission(platform::speech_recognition::AuthorizationStatus status) {
  using Status = platform::speech_recognition::AuthorizationStatus;
  // There is no default case: a value outside the enumerators, such as 4, skips the switch and
  // reaches the final "denied".
  switch (status) {
    case Status::notDetermined:
      return "not_determined";
    case Status::denied:
      break;
    case Status::restricted:
      return "restricted";
    case Status::authorized:
      return "authorized";
  }
  return "denied";
}

std::string permission() { return permission(platform::speech_recognition::authorizationStatus()); }

platform::json::Value status(const std::string& locale) {
  auto recognizer = platform::speech_recognition::SpeechRecognizer::forLocale(locale);
  std::string word = permission();
  // Without a recognizer the && stops before the dereference, giving false here and for on_device.
  bool available = recognizer && recognizer->isAvailable();
  bool onDevice = recognizer && recognizer->supportsOnDeviceRecognition();
  return {{"permission", word},
          {"available", available},
          {"on_device", onDevice},
          {"locale", platform::text::validText(locale)}};
}

}  // namespace speech
