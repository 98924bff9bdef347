/*
 * Builds the complete line first, so that one call writes it.
 */
#include "ocr/messages.h"

#include <string>

#include "platform/streams.h"

namespace ocr {

void note(std::string_view message) {
  std::string line(message);
  line += '\n';
  platform::streams::writeError(line);
}

}  // namespace ocr
