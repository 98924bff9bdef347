#pragma once
// Runs a program as a real child process for black-box tests.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct RunOptions {
  std::vector<std::string> args;                          // without the program path
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  bool clearEnv = false;                                  // start from an empty environment
  std::string input;                                      // written to standard input, then closed
  std::optional<std::string> workingDirectory;
  std::chrono::milliseconds timeout{120000};  // killed after this; timedOut is set
};

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;     // the signal that ended it, or 0
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs `program` to completion and collects both output streams.
RunResult run(const std::string& program, const RunOptions& options = {});

}  // namespace testing_support
