#include <string>
#include <vector>

#include "platform/streams.h"
#include "speech/commands.h"
#include "speech/emit.h"

int main(int argc, char** argv) {
  platform::streams::keepLibrariesOffStandardError();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  speech::Outcome outcome = speech::run(arguments);
  speech::emit(outcome.document);
  platform::streams::exitProcess(outcome.exitCode);
}
