#pragma once
// The tool's work from the command line to its ending.

#include <string>
#include <vector>

#include "ocr/options.h"
#include "platform/ending.h"

namespace ocr {

// Opens the input of `options` as a PDF (by its extension) or an image and
// recognises the selected pages one after the other, writing the per-page
// notes to standard error as it goes. Returns the ending: the result
// document with exit code 0, or a message line with 1 when an image cannot be
// recognised, 2 when the input cannot be opened, 3 when a PDF is locked.
platform::Ending run(const Options& options);

// The whole tool on `arguments` (without the program path): the command
// line's message line with exit code 1 when it is unusable, else run().
platform::Ending runCommandLine(const std::vector<std::string>& arguments);

}  // namespace ocr
