/*
 * Turns the result of a tool's run into bytes on the standard streams and an exit code. runTool
 * passes what `run` returns to finish, which writes the error text first and then either the
 * pieces or the plain output. Each path ends in exitProcess, so control does not come back to
 * main.
 */
#include "platform/ending.h"

#include <vector>

#include "platform/streams.h"

namespace platform {

namespace {

[[noreturn]] void finishPieces(const Ending& ending) {
  const int codeWhenOutputFails = ending.lostDocumentCode;
  std::string buffer;
  bool written = false;
  for (Piece piece = Piece::more; piece == Piece::more;) {
    piece = ending.pieces(buffer);
    if (piece == Piece::failed) {
      // Part of the document is already out, so "{}" can no longer stand for the whole; only the
      // exit code can tell.
      if (written) streams::exitProcess(codeWhenOutputFails);
      // Replaces what was gathered, so that no half-made text precedes the braces.
      buffer = "{}";
    } else if (piece == Piece::more && buffer.size() >= documentWriteBytes) {
      if (!streams::writeOutput(buffer)) streams::exitProcess(codeWhenOutputFails);
      written = true;
      buffer.clear();
    }
  }
  if (!streams::writeOutput(buffer) || !streams::writeOutput("\n")) {
    streams::exitProcess(codeWhenOutputFails);
  }
  streams::exitProcess(ending.exitCode);
}

}  // namespace

Ending failure(std::string_view message, int exitCode) {
  std::string error(message);
  error += '\n';
  return {.error = std::move(error), .exitCode = exitCode};
}

void finish(const Ending& ending) {
  if (!ending.error.empty()) streams::writeError(ending.error);
  if (ending.pieces) finishPieces(ending);
  if (!ending.output.empty()) {
    if (!streams::writeOutput(ending.output) || !streams::writeOutput("\n")) {
      streams::exitProcess(ending.lostDocumentCode);
    }
  }
  streams::exitProcess(ending.exitCode);
}

void runTool(int argc, char** argv, Run run) {
  streams::keepLibrariesOffStandardError();
  // With argc 0 there is no program name to skip, and argv + 1 would lie beyond the end of the
  // range.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  finish(run(arguments));
}

std::string documentText(const json::Value& value, json::KeyOrder order) {
  auto text = json::write(value, order);
  return text ? *std::move(text) : std::string("{}");
}

}  // namespace platform
