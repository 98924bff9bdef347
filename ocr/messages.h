#pragma once
// The tool's two ways of writing to standard error.

#include <string_view>

namespace ocr {

// Writes `message` and a line feed to standard error in one unbuffered write,
// then ends the process with `code` at once.
[[noreturn]] void fail(std::string_view message, int code = 1);

// Writes `message` and a line feed to standard error in one unbuffered write.
void note(std::string_view message);

}  // namespace ocr
