/*
 * Parses the arguments, then passes the resulting options to recognition.
 */
#include "ocr/cli.h"

#include "ocr/driver.h"
#include "ocr/options.h"

namespace ocr {

platform::Ending run(std::span<const std::string> arguments) {
  auto options = parseOptions(arguments);
  // Input that cannot be opened ends with 2 instead.
  if (!options) return platform::failure(options.error(), 1);
  return recognizeInput(*options);
}

}  // namespace ocr
