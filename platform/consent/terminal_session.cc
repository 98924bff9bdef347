/*
 * Starts a program on a new pseudo-terminal and plays the user. The child makes the terminal its
 * controlling one and sends its standard output and error into a pipe. The parent polls the pipe
 * and the terminal's master side together, types the answer once when the prompt appears, and
 * stops when the pipe ends. It then collects the exit status.
 */
#include "platform/consent/terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace consent_testing {

TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& answer, const std::string& prompt) {
  TerminalRun run;
  // O_NOCTTY keeps the test process from taking this terminal as its own.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(master, 0);
  // The slave side cannot be opened until it has been granted and unlocked.
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  std::string slaveName = ptsname(master);
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);

  std::vector<std::string> envStrings;
  // Names that env mentions are left out here and added below if they have a value, so none unsets
  // a variable and no name appears twice.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) envStrings.push_back(name + "=" + *value);
  }
  // The pointers borrow from envStrings, which must not grow after this.
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // A session leader without a terminal acquires the first one it opens.
    int slave = open(slaveName.c_str(), O_RDWR);
    int devNull = open("/dev/null", O_RDONLY);
    if (slave < 0 || devNull < 0) _exit(126);
    dup2(devNull, 0);
    // The copies made by dup2 stay open across exec, while the pipe's own descriptors close.
    dup2(out[1], 1);
    dup2(out[1], 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // With this end still open in the parent, the pipe would never report its end.
  close(out[1]);
  bool answered = false, outOpen = true, terminalOpen = true;
  // Ends with the output, not with the terminal: a program may close the terminal and go on
  // printing.
  while (outOpen) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
    // Only a guard against a hung program; a healthy run takes milliseconds.
    int ready = poll(fds, terminalOpen ? 2 : 1, 60000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ADD_FAILURE() << program << " hung; the terminal showed: " << run.terminal;
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    if (fds[0].revents) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0)
        outOpen = false;
      else
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    if (terminalOpen && fds[1].revents) {
      ssize_t n = read(master, buf, sizeof buf);
      // The master reads EIO once the program has closed its last descriptor of the terminal.
      if (n <= 0)
        terminalOpen = false;
      else
        run.terminal.append(buf, static_cast<std::size_t>(n));
      // Searches all the text so far, because the prompt may arrive split over several reads.
      if (!answered && run.terminal.find(prompt) != std::string::npos) {
        answered = true;
        EXPECT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
      }
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Closed after the wait, since closing the master hangs up the terminal and could kill the
  // program with SIGHUP.
  close(master);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace consent_testing
