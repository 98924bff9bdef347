#include "ocr/driver.h"
#include "ocr/options.h"
#include "platform/streams.h"

int main(int argc, char** argv) {
  platform::streams::keepLibrariesOffStandardError();
  ocr::run(ocr::parseOptions(argc, argv));
}
