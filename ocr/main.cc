#include <span>
#include <string>

#include "ocr/driver.h"
#include "platform/ending.h"

int main(int argc, char** argv) {
  platform::runTool(argc, argv, [](std::span<const std::string> arguments) {
    return ocr::runCommandLine({arguments.begin(), arguments.end()});
  });
}
