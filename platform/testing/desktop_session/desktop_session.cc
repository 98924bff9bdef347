/*
 * Runs a private dbus-daemon on temporary folders and starts programs against it. The
 * DesktopSession constructor makes the folders, forks the daemon and blocks until it has printed
 * its address, which env() then hands to programs that join the session. Questions about the bus
 * go through the desktop-store tool: store() runs it, and ownerOf() and endServices() parse the
 * numbers it prints. Background is independent of the bus: it runs one program with its output on
 * pipes, and awaitLine() and finish() share the text that was read but not yet consumed.
 */
#include "platform/testing/desktop_session/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "platform/environment.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// A bus that starts nothing: no service folders.
constexpr const char* emptyBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

DesktopSession::DesktopSession(Services services) {
  for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
    fs::create_directories(dir_.path() / folder);
  }
  // Mode 0700, which the XDG rules demand of a runtime folder.
  fs::permissions(dir_.path() / "runtime", fs::perms::owner_all);
  // Without a fork of its own the daemon stays our direct child, so bus_ is the pid to signal and
  // reap.
  std::vector<std::string> args = {"--nofork", "--nopidfile", "--print-address=1"};
  if (services == Services::store) {
    args.push_back("--session");
  } else {
    args.push_back("--config-file=" + dir_.write("bus.conf", emptyBusConfig).string());
  }
  // The services that the bus starts inherit its environment.
  auto environment = env();
  // address_ is still empty here, so the entry that env() made for it names no bus.
  environment.erase("DBUS_SESSION_BUS_ADDRESS");
  Command command("/usr/bin/dbus-daemon", args, environment);
  int out[2];
  if (pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  bus_ = fork();
  if (bus_ < 0) throw std::runtime_error("fork failed");
  if (bus_ == 0) command.exec(-1, out[1], -1);
  // While our copy of the write end is open, a daemon that dies silently would leave the read
  // below blocked instead of at end of file.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (line.empty()) throw std::runtime_error("dbus-daemon gave no address");
  address_ = line;
}

DesktopSession::~DesktopSession() {
  // The services go first, while the bus can still list them. store() may throw, which must not
  // leave a destructor or keep the daemon from being ended.
  try {
    endServices();
  } catch (...) {
  }
  kill(bus_, SIGTERM);
  waitpid(bus_, nullptr, 0);
}

std::map<std::string, std::optional<std::string>> DesktopSession::env() const {
  const auto& d = dir_.path();
  return {{"DBUS_SESSION_BUS_ADDRESS", address_},
          {"HOME", (d / "home").string()},
          {"XDG_CONFIG_HOME", (d / "config").string()},
          {"XDG_DATA_HOME", (d / "data").string()},
          {"XDG_CACHE_HOME", (d / "cache").string()},
          {"XDG_RUNTIME_DIR", (d / "runtime").string()},
          {"GSETTINGS_BACKEND", "memory"}};
}

std::string DesktopSession::store(const std::vector<std::string>& args) const {
  // A copy, so the change stays with this run. ASAN_OPTIONS=abort_on_error=1 becomes
  // abort_on_error=1:detect_leaks=0.
  auto environment = env();
  // The store's libraries keep allocations of their own for the process's
  // life, which the tool, for tests only, does not chase.
  environment["ASAN_OPTIONS"] =
      platform::environment::variable("ASAN_OPTIONS").value_or("") + ":detect_leaks=0";
  auto r = run(DESKTOP_STORE_BIN, {.args = args, .env = environment});
  if (r.exitCode != 0) throw std::runtime_error("desktop-store failed: " + r.err);
  return r.out;
}

pid_t DesktopSession::ownerOf(const std::string& busName) const {
  return static_cast<pid_t>(std::stol(store({"owner-pid", busName})));
}

void DesktopSession::endServices() const {
  std::istringstream pids(store({"pids"}));
  for (long pid; pids >> pid;) {
    // kill() takes 0 and negative numbers for process groups, and the daemon must live on to start
    // the services again.
    if (pid <= 1 || pid == bus_ || pid == getpid()) continue;
    kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

Background::Background(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  Command command(program, args, env);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) command.exec(-1, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

Background::~Background() {
  // finish() leaves -1 here once it has reaped the child, since the system may give the old pid to
  // another process.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool Background::awaitLine(const std::string& text) {
  char buffer[4096];
  // A guard against a hang of the test itself, not a measure.
  const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // One read can bring several lines, so buffered ones are searched before polling. With
    // "a\nready\nb" pending and "ready" wanted, "a\nready\n" moves to result_.out and "b" stays
    // for the next call or finish().
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      result_.out += line + "\n";
      if (line.find(text) != std::string::npos) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, n);
  }
}

RunResult Background::finish(std::chrono::milliseconds timeout) {
  const auto due = std::chrono::steady_clock::now() + timeout;
  // Both pipes close when it ends.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  // Output goes behind any partial line that awaitLine() left, and joins result_.out once the
  // program has ended.
  std::string* into[2] = {&pending_, &result_.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(fds, 2, static_cast<int>(left.count())) == 0) {
      result_.timedOut = true;
      kill(pid_, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, n);
      } else {
        // poll() skips negative descriptors. out_ and err_ keep their numbers for the destructor
        // to close.
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  result_.out += pending_;
  pending_.clear();
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

}  // namespace testing_support
