/*
 * Starts a program with fork() and execve() and talks to it over three pipes and, on request, a
 * pseudo-terminal. Command prepares the vectors before the fork; the child then only rearranges
 * descriptors and executes. The parent feeds the input and collects the output in a single poll
 * loop, which ends when all the streams have closed or the deadline has passed, and then reaps the
 * child to learn how it ended.
 */
#include "platform/testing/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testing_support {

Command::Command(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env, bool clearEnv)
    : program_(program) {
  // The program's path is also its argv[0].
  strings_.push_back(program);
  strings_.insert(strings_.end(), args.begin(), args.end());
  // Marks where the arguments end: with two args this is 3, so strings 0 to 2 go to argv_ and the
  // rest to envp_.
  std::size_t arguments = strings_.size();
  if (!clearEnv) {
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      // A variable named in env is left out here, whether it is to be replaced or unset, so no
      // name that env gives a value appears twice.
      if (!env.contains(entry.substr(0, entry.find('=')))) strings_.push_back(entry);
    }
  }
  for (const auto& [name, value] : env) {
    if (value) strings_.push_back(name + "=" + *value);
  }
  // Pointers are taken only now that the strings no longer move.
  for (std::size_t i = 0; i < strings_.size(); ++i) {
    (i < arguments ? argv_ : envp_).push_back(strings_[i].data());
  }
  // execve() finds the end of each vector by its null pointer.
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

void Command::exec(int in, int out, int err,
                   const std::optional<std::string>& workingDirectory) const {
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  // The copies that dup2 makes do not carry close-on-exec, so they survive execve() while the
  // original descriptors close.
  dup2(in >= 0 ? in : null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(err >= 0 ? err : null, 2);
  if (workingDirectory && chdir(workingDirectory->c_str()) != 0) _exit(127);
  execve(program_.c_str(), argv_.data(), envp_.data());
  // _exit skips the exit handlers and the stdio buffers that the child inherited from the test
  // process.
  _exit(127);
}

RunResult run(const std::string& program, const RunOptions& options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the parent's ends out of the program; holding the write end of its own
  // input, it would never see the end of that input.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  Command command(program, options.args, options.env, options.clearEnv);

  int master = -1;
  std::string slaveName;
  if (options.terminal) {
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
      if (master >= 0) close(master);
      throw std::runtime_error("no pseudo-terminal");
    }
    slaveName = name;
  }

  pid_t pid = fork();
  if (pid < 0) {
    if (master >= 0) close(master);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    if (master >= 0) {
      // A session leader without a terminal acquires the first one it opens.
      // The descriptor stays open across exec, above the standard streams, so
      // that the terminal lives as long as the program does.
      int slave = setsid() < 0 ? -1 : open(slaveName.c_str(), O_RDWR);
      // Command::exec overwrites descriptors 0 to 2, so a terminal opened on one of them is first
      // copied to 3 or above.
      if (slave >= 0 && slave <= 2) slave = fcntl(slave, F_DUPFD, 3);
      if (slave < 0) _exit(126);
    }
    command.exec(in[0], out[1], err[1], options.workingDirectory);
  }
  // While the parent held the write ends too, reading the output would never reach its end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A blocking write of a large input could stop the parent while the child waits for its full
  // output pipe to be drained, and neither would go on.
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t written = 0;
  int inFd = in[1];
  // With nothing to write, closing at once gives the program an immediate end of input.
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true, terminalOpen = master >= 0;
  bool answered = !options.terminal || options.terminal->answer.empty();
  auto typeTheAnswer = [&] {
    const std::string& answer = options.terminal->answer;
    answered = true;
    // A program left waiting for an answer that never came would only time out later.
    if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
      kill(pid, SIGKILL);
    }
  };
  // The terminal holds what is typed until the program reads it, so this can come before the
  // program asks.
  if (!answered && options.terminal->prompt.empty()) typeTheAnswer();
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  // The loop waits for the streams, not for the process: a grandchild that keeps one open keeps it
  // going until the deadline.
  while (outOpen || errOpen || terminalOpen) {
    pollfd fds[4];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (terminalOpen) fds[n++] = {master, POLLIN, 0};
    // Worked out anew on each round, so that interruptions and partial reads do not extend the
    // timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    int r = poll(fds, n, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    for (int i = 0; i < n; ++i) {
      // A hang-up without data also sets revents; the read below then returns no bytes and marks
      // the stream closed.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == options.input.size()) {
          // Once everything is written, closing the pipe is what tells the program that its input
          // has ended.
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (fds[i].fd == master) {
        // The master reads EIO once the last descriptor of the terminal is closed.
        if (got <= 0) {
          terminalOpen = false;
          continue;
        }
        result.terminal.append(buf, static_cast<std::size_t>(got));
        // Searches all the text so far, since a prompt may arrive split over two reads.
        if (!answered && result.terminal.find(options.terminal->prompt) != std::string::npos) {
          typeTheAnswer();
        }
        continue;
      }
      bool isOut = fds[i].fd == out[0];
      if (got <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  if (master >= 0) close(master);
  int status = 0;
  // Waits even after a kill, so that no zombie is left; a child killed at the deadline then
  // reports SIGKILL as its signal and keeps exitCode at -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace testing_support
