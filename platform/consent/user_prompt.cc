/*
 * Puts a yes-or-no question to the user, in a dialog program when there is a graphical session and
 * one is found, otherwise on the controlling terminal. askUser picks the way, and the two asking
 * functions turn an exit status or a typed line into a Reply. Once a dialog program is found its
 * outcome is final: if it fails, neither the other program nor the terminal is tried.
 */
#include "platform/consent/user_prompt.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/streams.h"

namespace platform::consent {
namespace {

namespace fs = std::filesystem;

// The directory check is needed because access with X_OK also succeeds for a folder that may be
// searched.
std::optional<fs::path> findProgram(const std::vector<fs::path>& folders,
                                    std::string_view program) {
  for (const auto& dir : folders) {
    fs::path candidate = dir / program;
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
  }
  return std::nullopt;
}

// Runs `program` with `args` and no shell, its standard streams on /dev/null,
// and returns its exit status, or -1 when it could not be run or was killed.
int runDialog(const fs::path& program, const std::vector<std::string>& args) {
  // The argument list is built before the fork, as allocating memory in the child is not
  // async-signal-safe.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(devNull);
  if (pid < 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exec that failed shows up here as 127, and death by a signal as -1. Neither is taken for an
  // answer.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Reply askWithDialog(const fs::path& program, const Question& question) {
  std::string text = question.headline + "\n\n" + question.reason;
  // The two programs take different options. For zenity, markup is turned off so that characters
  // such as & and < in the question are shown as they are.
  bool isZenity = program.filename() == "zenity";
  std::vector<std::string> args =
      isZenity ? std::vector<std::string>{"--question", "--no-markup", "--title=" + question.title,
                                          "--text=" + text}
               : std::vector<std::string>{"--title", question.title, "--yesno", text};
  int status = runDialog(program, args);
  // Only 0 and 1 are answers. Any other status, such as 127, is reported as an error and not as a
  // refusal.
  if (status == 0) return {.answer = Answer::yes};
  if (status == 1) return {.answer = Answer::no};
  return {.answer = Answer::none,
          .error = program.string() + " gave no answer (status " + std::to_string(status) + ")"};
}

Reply askOnTerminal(int tty, const Question& question) {
  std::string prompt = question.headline + "\n" + question.reason + "\nAllow? [y/N] ";
  if (!platform::streams::writeAll(tty, prompt)) {
    return {.error = std::string("cannot write to the terminal: ") + std::strerror(errno)};
  }
  std::string line;
  bool ended = false;
  while (true) {
    char c;
    // One byte at a time, so that nothing typed after the newline is taken from the terminal.
    ssize_t n = ::read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  // Text that ends without a newline still counts: "y" followed by the end of input is a yes.
  if (!ended && line.empty()) return {.error = "the terminal closed without an answer"};
  // The first character that is no blank decides: "  Yes" allows, while "sure" or an empty line
  // refuses.
  auto first = line.find_first_not_of(" \t");
  bool yes = first != std::string::npos && (line[first] == 'y' || line[first] == 'Y');
  return {.answer = yes ? Answer::yes : Answer::no};
}

}  // namespace

Reply askUser(const Question& question, const Asking& asking) {
  if (asking.graphicalSession) {
    // zenity is looked for in all the folders before kdialog is considered.
    for (auto name : {"zenity", "kdialog"}) {
      if (auto program = findProgram(asking.programFolders, name)) {
        return askWithDialog(*program, question);
      }
    }
  }
  // /dev/tty is the controlling terminal even when the standard streams are redirected.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return {.error = "there is no graphical session or terminal to ask the user on"};
  Reply reply = askOnTerminal(tty, question);
  ::close(tty);
  return reply;
}

}  // namespace platform::consent
