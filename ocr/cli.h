#pragma once
// The command line of vessik-ocr and how each run ends.

#include <span>
#include <string>

#include "platform/ending.h"

namespace ocr {

// The whole tool on `arguments` (the process arguments without the program
// path): the command line's message line with exit code 1 when it is
// unusable (see parseOptions() in options.h), else what recognizeInput()
// (driver.h) ends with for the options it gives.
platform::Ending run(std::span<const std::string> arguments);

}  // namespace ocr
