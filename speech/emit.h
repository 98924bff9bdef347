#pragma once

#include "platform/json.h"

namespace speech {

// Writes `document` to standard output as compact JSON with the members of
// every object in sorted key order ("{}" when it cannot be written, say for a
// string that is not UTF-8), then a line feed in a second write.
void emit(const platform::json::Value& document);

}  // namespace speech
