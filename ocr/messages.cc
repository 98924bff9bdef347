#include "ocr/messages.h"

#include "platform/streams.h"

namespace ocr {

std::string line(std::string_view message) {
  std::string text(message);
  text += '\n';
  return text;
}

void note(std::string_view message) { platform::streams::writeError(line(message)); }

}  // namespace ocr
