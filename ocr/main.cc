#include <string>
#include <vector>

#include "ocr/driver.h"
#include "platform/ending.h"
#include "platform/streams.h"

int main(int argc, char** argv) {
  platform::streams::keepLibrariesOffStandardError();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  platform::finish(ocr::runCommandLine(arguments), ocr::resultNotWrittenCode);
}
