#pragma once

namespace ocr {

// Writes the usage text to standard error and exits with code 1.
[[noreturn]] void usageFailure();

}  // namespace ocr
