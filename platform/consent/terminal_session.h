#pragma once
// For tests only: runs a program on a pseudo-terminal of its own, the way a
// user at a terminal would, to watch it ask for a permission.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace consent_testing {

struct TerminalRun {
  std::string out;       // the program's standard output and standard error
  std::string terminal;  // everything the terminal showed
  int exitCode = -1;     // -1 when it was killed
};

// Runs `program` as the leader of a new session whose controlling terminal is
// a fresh pseudo-terminal, with standard input on /dev/null, and types
// `answer` on the terminal once it shows `prompt`. `env` changes the
// environment (a value of none unsets the variable). A program that hangs for
// a minute is killed and the test fails.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& answer, const std::string& prompt = "[y/N] ");

}  // namespace consent_testing
