/*
 * Ends a run with the usage text, which goes first because exitProcess ends the process.
 */
#include "ocr/usage.h"

#include "platform/streams.h"

namespace ocr {

void usageFailure() {
  platform::streams::writeError(
      "usage: vessik-ocr <file.pdf | image> [--pages 1,3-5] [--languages auto | fr-FR,en-US] "
      "[--prefer ja]\n");
  platform::streams::exitProcess(1);
}

}  // namespace ocr
