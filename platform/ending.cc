#include "platform/ending.h"

#include "platform/streams.h"

namespace platform {

void finish(const Ending& ending, int codeWhenOutputFails) {
  if (!ending.error.empty()) streams::writeError(ending.error);
  if (!ending.output.empty()) {
    if (!streams::writeOutput(ending.output) || !streams::writeOutput("\n")) {
      streams::exitProcess(codeWhenOutputFails);
    }
  }
  streams::exitProcess(ending.exitCode);
}

std::string documentText(const json::Value& value, json::KeyOrder order) {
  auto text = json::write(value, order);
  return text ? *std::move(text) : std::string("{}");
}

}  // namespace platform
