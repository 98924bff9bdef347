#pragma once
// The speech status document and its permission words.

#include <string>

#include "platform/json.h"

namespace speech {

// The word for a speech-recognition authorization status: 0 "not_determined",
// 1 "denied", 2 "restricted", 3 "authorized", any other value "denied".
std::string permission(int status);

// The word for the current status, read afresh.
std::string permission();

// {"available", "locale", "on_device", "permission"}: whether a recognizer
// for `locale` exists and is available, the identifier as given, whether that
// recognizer works on the device, and the current permission word. Creating
// the recognizer loads its model, which takes a moment.
platform::json::Value status(const std::string& locale);

}  // namespace speech
