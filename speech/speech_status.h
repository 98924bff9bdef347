#pragma once
// The speech status document and its permission words.

#include <string>

#include "platform/json.h"
#include "platform/speech_recognition/speech_recognizer.h"

namespace speech {

// The word for a speech-recognition authorization status: "not_determined",
// "denied", "restricted", "authorized", and "denied" for any value the
// platform may add.
std::string permission(platform::speech_recognition::AuthorizationStatus status);

// The word for the current status, read afresh.
std::string permission();

// {"available", "locale", "on_device", "permission"}: whether a recognizer
// for `locale` exists and is available, the identifier as given, whether that
// recognizer works on the device, and the current permission word. Nothing
// is loaded: the catalogue of installed models answers.
platform::json::Value status(const std::string& locale);

}  // namespace speech
