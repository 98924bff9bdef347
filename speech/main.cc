#include <string>
#include <vector>

#include "platform/ending.h"
#include "platform/streams.h"
#include "speech/commands.h"

int main(int argc, char** argv) {
  platform::streams::keepLibrariesOffStandardError();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  speech::Outcome outcome = speech::run(arguments);
  // A document that never reached the host is a failure like any other the
  // tool reports, whatever the command's own outcome was.
  platform::finish(
      {.output = platform::documentText(outcome.document, platform::json::KeyOrder::sorted),
       .exitCode = outcome.exitCode},
      speech::lostDocumentExitCode);
}
