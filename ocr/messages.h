#pragma once
// The tool's progress and problem lines on standard error, written while it
// works. The lines that end the tool travel in its Ending instead.

#include <string_view>

namespace ocr {

// Writes `message` and a line feed to standard error in one unbuffered write.
void note(std::string_view message);

}  // namespace ocr
