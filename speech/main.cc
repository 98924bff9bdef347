#include <span>
#include <string>

#include "platform/ending.h"
#include "speech/commands.h"

int main(int argc, char** argv) {
  platform::runTool(argc, argv, [](std::span<const std::string> arguments) {
    speech::Outcome outcome = speech::run({arguments.begin(), arguments.end()});
    // A document that never reached the host is a failure like any other the
    // tool reports, whatever the command's own outcome was.
    return platform::Ending{
        .output = platform::documentText(outcome.document, platform::json::KeyOrder::sorted),
        .exitCode = outcome.exitCode,
        .lostDocumentCode = speech::lostDocumentExitCode};
  });
}
