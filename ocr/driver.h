#pragma once
// The tool's work from the parsed command line to the result document.

#include "ocr/options.h"

namespace ocr {

// Opens the input of `options` as a PDF (by its extension) or an image,
// recognises the selected pages one after the other, writes the result
// document and exits: 0 on success, 1 when an image cannot be recognised,
// 2 when the input cannot be opened, 3 when a PDF is locked. Never returns.
[[noreturn]] void run(const Options& options);

}  // namespace ocr
