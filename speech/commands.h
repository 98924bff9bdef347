#pragma once
// The command line of vessik-speech and what each command answers.
//
// Every outcome, failures included, is one JSON document for standard output
// and an exit code; main writes the document in sorted key order (or "{}"
// when it cannot be written), then a line feed, and exits.
// Nothing here writes to standard error.

#include <string>
#include <vector>

#include "platform/json.h"

namespace speech {

inline constexpr const char* usageLine =
    "usage: vessik-speech status|request|transcribe <file.wav> [--locale fr-FR]";

// The exit code when standard output does not take the whole document.
inline constexpr int lostDocumentExitCode = 3;

struct Outcome {
  platform::json::Value document;
  int exitCode = 0;
};

// The error document {"error": code}, with "message" only when one is given.
platform::json::Value errorDocument(const std::string& code, const std::string* message = nullptr);

// Runs the command of `arguments` (the process arguments without the program
// path). "--locale" and an identifier may follow the command anywhere; the
// identifier is kept as given, and without one the current locale's is used.
//   status      the speech status document, exit code 0
//   request     asks for permission if it was never decided (blocking until
//               the user answers), then the speech status document, exit code 0
//   transcribe  the transcript document, or an error document (see transcription.h)
//   otherwise   {"error":"failed","message":usageLine}, exit code 2
// Runs on the main thread.
Outcome run(const std::vector<std::string>& arguments);

}  // namespace speech
