#pragma once
// Runs a program as a real child process for black-box tests.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A pseudo-terminal of its own that the program gets as its controlling
// terminal, as the leader of a new session, the way a user at a terminal runs
// it: what it shows is collected, and `answer` is typed on it once it shows
// `prompt` (at once when the prompt is empty).
struct Terminal {
  std::string answer;
  std::string prompt = "[y/N] ";
};

struct RunOptions {
  std::vector<std::string> args;                          // without the program path
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  bool clearEnv = false;                                  // start from an empty environment
  std::string input;                                      // written to standard input, then closed
  std::optional<std::string> workingDirectory;
  std::chrono::milliseconds timeout{120000};  // killed after this; timedOut is set
  std::optional<Terminal> terminal;           // none: the caller's session and terminal
};

struct RunResult {
  int exitCode = -1;  // -1 when killed by a signal
  int signal = 0;     // the signal that ended it, or 0
  bool timedOut = false;
  std::string out;
  std::string err;
  std::string terminal;  // what the terminal showed, with RunOptions::terminal
};

// Runs `program` to completion and collects both output streams (and, with a
// terminal, what it shows until the program and its children have closed it).
// Throws std::runtime_error when the pipes, the terminal or the child process
// cannot be made; a program that cannot be executed exits with 127.
RunResult run(const std::string& program, const RunOptions& options = {});

// The argument and environment vectors of one execve(), made before fork()
// so that the child needs nothing but system calls (the test process may
// have other threads). Launchers that arrange a child's parents themselves
// use this, so that every child of the tests is started the same way.
class Command {
 public:
  // `env` is applied to the test's own environment (or to an empty one):
  // a value sets the variable, nullopt unsets it.
  Command(const std::string& program, const std::vector<std::string>& args,
          const std::map<std::string, std::optional<std::string>>& env, bool clearEnv = false);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // In a forked child: makes `in`, `out` and `err` (descriptors, or -1 for
  // /dev/null) the standard streams, moves to `workingDirectory` when given,
  // and runs the program; exits 127 when it cannot.
  [[noreturn]] void exec(int in, int out, int err,
                         const std::optional<std::string>& workingDirectory = std::nullopt) const;

 private:
  std::string program_;
  std::vector<std::string> strings_;  // the arguments, then the environment
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace testing_support
