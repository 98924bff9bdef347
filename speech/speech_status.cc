#include "speech/speech_status.h"

#include "platform/speech_recognition/speech_recognizer.h"

namespace speech {

std::string permission(int status) {
  switch (status) {
    case 0:
      return "not_determined";
    case 1:
      return "denied";
    case 2:
      return "restricted";
    case 3:
      return "authorized";
    default:
      return "denied";
  }
}

std::string permission() { return permission(platform::speech_recognition::authorizationStatus()); }

platform::json::Value status(const std::string& locale) {
  auto recognizer = platform::speech_recognition::SpeechRecognizer::forLocale(locale);
  std::string word = permission();
  bool available = recognizer && recognizer->isAvailable();
  bool onDevice = recognizer && recognizer->supportsOnDeviceRecognition();
  return {
      {"permission", word}, {"available", available}, {"on_device", onDevice}, {"locale", locale}};
}

}  // namespace speech
