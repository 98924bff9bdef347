#pragma once
// The command line of vessik-speech and how each run ends.

#include <span>
#include <string>

#include "platform/ending.h"

namespace speech {

// Runs the command of `arguments` (the process arguments without the program
// path). "--locale" and an identifier may follow the command anywhere; the
// identifier is kept as given, and without one the current locale's is used.
//   status      the speech status document, exit code 0
//   request     asks for permission if it was never decided (blocking until
//               the user answers), then the speech status document, exit code 0
//   transcribe  the transcript document, or an error document (see transcription.h)
//   otherwise   {"error":"failed","message":"usage: vessik-speech status|request|
//               transcribe <file.wav> [--locale fr-FR]"}, exit code 2
// Every ending, failures included, is one JSON document for standard output,
// in sorted key order (or "{}" when it cannot be written), and an exit code;
// a document that standard output does not take whole ends with exit code 3,
// like the tool's other failures, whatever the command's own code was.
// Nothing goes to standard error. Runs on the main thread.
platform::Ending run(std::span<const std::string> arguments);

}  // namespace speech
