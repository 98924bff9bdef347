#pragma once
// The tool's work on one input, from its options to its ending.

#include "ocr/options.h"
#include "platform/ending.h"

namespace ocr {

// Opens the input of `options` as a PDF (by its extension) or an image and
// recognises the selected pages one after the other, writing the per-page
// notes to standard error as it goes. Returns the ending: the result
// document with exit code 0, or a message line with 1 when an image cannot be
// recognised, 2 when the input cannot be opened, 3 when a PDF is locked.
platform::Ending recognizeInput(const Options& options);

}  // namespace ocr
