#pragma once
// How a command-line tool ends: what its run leaves for standard output and
// standard error, and its exit code. A tool's library returns one of these (or
// a value of its own that becomes one); only its main writes it and exits.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace platform {

// A document made as it is written, for one too large to hold whole: each
// call appends the next piece to `out` and tells whether more follow, or
// that the document cannot be written (text that is not UTF-8).
enum class Piece { more, last, failed };
using DocumentPieces = std::function<Piece(std::string& out)>;

// The exit code of a run whose document standard output did not take whole,
// for a tool that does not name its own.
inline constexpr int lostDocumentExitCode = 1;

struct Ending {
  std::string output;  // the document, without its line feed; empty: nothing on standard output
  std::string error;   // standard-error text, each line with its line feed; may be empty
  int exitCode = 0;
  // When set, the document comes from here instead of `output`.
  DocumentPieces pieces;
  // The exit code instead of `exitCode` when standard output fails.
  int lostDocumentCode = lostDocumentExitCode;
};

// A run that failed: `message` and a line feed on standard error, nothing on
// standard output.
Ending failure(std::string_view message, int exitCode);

// A tool's entry point: its arguments without the program's own name.
using Run = Ending (*)(std::span<const std::string> arguments);

// Pieces are gathered up to this many bytes before they are written, so that
// a smaller document still leaves in one write.
inline constexpr std::size_t documentWriteBytes = 1 << 20;

// Writes `ending.error`, then `ending.output` and a line feed in a second
// write, and ends the process with `ending.exitCode`, or with
// `ending.lostDocumentCode` when standard output does not take every byte.
// `ending.pieces` are written as they come, in writes of about
// documentWriteBytes; a document that cannot be written is "{}" when none of
// it has been written yet, and otherwise ends with `ending.lostDocumentCode`.
[[noreturn]] void finish(const Ending& ending);

// The whole of a tool's main: keeps the libraries off standard error, runs
// `run` with the arguments after argv[0], and finishes with its ending.
[[noreturn]] void runTool(int argc, char** argv, Run run);

// `value` as compact JSON in `order`, or "{}" when it cannot be written (text
// that is not UTF-8, a number that is not finite).
std::string documentText(const json::Value& value, json::KeyOrder order);

}  // namespace platform
