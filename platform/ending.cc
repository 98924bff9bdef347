#include "platform/ending.h"

#include "platform/streams.h"

namespace platform {

namespace {

[[noreturn]] void finishPieces(const Ending& ending, int codeWhenOutputFails) {
  std::string buffer;
  bool written = false;
  for (Piece piece = Piece::more; piece == Piece::more;) {
    piece = ending.pieces(buffer);
    if (piece == Piece::failed) {
      if (written) streams::exitProcess(codeWhenOutputFails);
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

void finish(const Ending& ending, int codeWhenOutputFails) {
  if (!ending.error.empty()) streams::writeError(ending.error);
  if (ending.pieces) finishPieces(ending, codeWhenOutputFails);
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
