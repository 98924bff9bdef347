#pragma once
// How a command-line tool ends: what its run leaves for standard output and
// standard error, and its exit code. A tool's library returns one of these (or
// a value of its own that becomes one); only its main writes it and exits.

#include <string>

#include "platform/json.h"

namespace platform {

struct Ending {
  std::string output;  // the document, without its line feed; empty: nothing on standard output
  std::string error;   // standard-error text, each line with its line feed; may be empty
  int exitCode = 0;
};

// Writes `ending.error`, then `ending.output` and a line feed in a second
// write, and ends the process with `ending.exitCode`, or with
// `codeWhenOutputFails` when standard output does not take every byte.
[[noreturn]] void finish(const Ending& ending, int codeWhenOutputFails);

// `value` as compact JSON in `order`, or "{}" when it cannot be written (text
// that is not UTF-8, a number that is not finite).
std::string documentText(const json::Value& value, json::KeyOrder order);

}  // namespace platform
