#pragma once
// What the tool writes, and the blocking step for platform callbacks.

#include <functional>
#include <string_view>

#include "platform/json.h"

namespace personal_data {

// Writes `message` and a newline to standard error and ends the process with `code`.
[[noreturn]] void fail(std::string_view message, int code = 1);

// Writes `value` as one compact JSON document with sorted keys, then a newline
// in a second write, to standard output. A value that cannot be written (text
// that is not UTF-8) is written as "{}", without a message.
void emit(const platform::json::Value& value);

// Calls `body` with `done` and returns once `done` has been called, from any
// thread, even before `body` returns. There is no time limit.
void wait(const std::function<void(std::function<void()> done)>& body);

}  // namespace personal_data
