/*
 * Runs the server as a child process and talks to it over loopback, so that tests watch it from
 * outside. The constructor forks, arranges the asked-for parent and keeps the output pipes plus a
 * process descriptor; wait() sees the end through that descriptor, collects the exit and then
 * empties the pipes into buffers that the reading methods share. Client is the network side.
 * Counts of descriptors, sockets and unread bytes come from /proc and not from the server.
 */
#include "server/test_support/server_process.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/testing/loopback.h"
#include "platform/testing/subprocess.h"

namespace server_testing {
namespace {

using Clock = std::chrono::steady_clock;

// poll takes a negative timeout as no limit at all, so a deadline that has passed must give 0.
// With 0 the caller still looks once.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Exit code of a process that mirrors the one it waited for.
int mirrored(int status) {
  // A signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137. Under Parent::init
  // wait() therefore reports code 137 and signal 0.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 125;
}

// Makes pidfd_open fail with ENOSYS from now on, as it does on kernels
// before 5.3 and under older container profiles. False when the filter
// cannot be installed.
bool refuseProcessDescriptors() {
  // Loads the system call number and compares it: on a match, offset 0 goes on to the ENOSYS
  // return; otherwise offset 1 skips that and lands on the allow.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{.len = sizeof filter / sizeof filter[0], .filter = filter};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process. Both settings
  // outlive exec, which is how the filter reaches the server.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void becomeServer(const testing_support::Command& command, const Launch& launch,
                               int out, int err) {
  // Must happen in the child: a filter in the test process could not be removed again and would
  // make the constructor's own pidfd_open fail.
  if (launch.refuseProcessDescriptors && !refuseProcessDescriptors()) _exit(noSeccompExit);
  command.exec(-1, out, err);
}

// The rows of one of the kernel's TCP tables (/proc/.../net/tcp), each split
// into its fields: 1 and 2 are the local and remote address, 4 the queues as
// "tx:rx" in hexadecimal, 9 the socket's inode.
std::vector<std::vector<std::string>> tcpRows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream row(line);
    rows.emplace_back(std::istream_iterator<std::string>(row),
                      std::istream_iterator<std::string>());
  }
  return rows;
}

// What each open descriptor of process `pid` refers to, such as "socket:[1234]".
std::vector<std::string> descriptorTargets(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code unreadable;  // closed meanwhile: listed, with no target
    targets.push_back(std::filesystem::read_symlink(it->path(), unreadable).string());
  }
  return targets;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& program, const Launch& launch) {
  std::map<std::string, std::optional<std::string>> env = {
      {"VESSIK_AI_KEY", std::nullopt},
      {"VESSIK_AI_ENGINE_URL", std::nullopt},
      {"VESSIK_AI_ENGINE_MODEL", std::nullopt},
      {"VESSIK_AI_ENGINE_KEY", std::nullopt},
  };
  for (const auto& [name, value] : launch.env) env[name] = value;
  // Built before the fork, because the child may not allocate: another thread could hold the
  // heap's lock at that moment.
  testing_support::Command command(program, launch.args, env);

  int out[2], err[2], control[2], report[2];
  if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(control, O_CLOEXEC) ||
      pipe2(report, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  if (launch.parent == Parent::intermediate) {
    // Orphans of ours come back to us, so that the server can still be waited for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // Only system calls from here on: the test process may have other threads.
    close(control[1]);
    close(report[0]);
    switch (launch.parent) {
      case Parent::test:
        becomeServer(command, launch, out[1], err[1]);
      case Parent::intermediate: {
        pid_t server = fork();
        if (server == 0) becomeServer(command, launch, out[1], err[1]);
        // If this process kept its copies, readLine() would not see the stream end when the server
        // does.
        close(out[1]);
        close(err[1]);
        (void)!write(report[1], &server, sizeof server);
        // Nothing is written to the control pipe, so this read blocks until the test process
        // closes its end or ends itself.
        char byte;
        while (read(control[0], &byte, 1) > 0) {
        }
        _exit(0);
      }
      case Parent::init: {
        // unshare moves only later children into the new PID namespace, hence two forks: the first
        // child is process 1 there, and the server forked from it sees getppid() as 1. The user
        // namespace lets an unprivileged process ask for this.
        if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) _exit(noNamespacesExit);
        pid_t first = fork();  // the first process of the new namespace
        if (first == 0) {
          pid_t server = fork();
          if (server == 0) becomeServer(command, launch, out[1], err[1]);
          close(out[1]);
          close(err[1]);
          int status = 0;
          while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
          }
          _exit(mirrored(status));
        }
        close(out[1]);
        close(err[1]);
        int status = 0;
        while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(mirrored(status));
      }
    }
    _exit(126);
  }
  // While we hold a writing end, a read cannot report the end of the stream; for the report pipe,
  // a failed intermediate would leave us blocked.
  close(out[1]);
  close(err[1]);
  close(control[0]);
  close(report[1]);
  if (launch.output == Output::unread) {
    // A pipe without a reader: the server's first write to it fails.
    close(out[0]);
    out[0] = -1;
    outOpen_ = false;
  }
  out_ = out[0];
  err_ = err[0];
  control_ = control[1];
  pid_ = child_;
  if (launch.parent == Parent::intermediate) {
    pid_t server = -1;
    if (read(report[0], &server, sizeof server) != sizeof server) {
      close(report[0]);
      throw std::runtime_error("the intermediate parent did not start the server");
    }
    pid_ = server;
  }
  close(report[0]);
  // The descriptor becomes readable when the process ends and, unlike waitpid, also works for a
  // process that is not our child, such as a server below an intermediate parent.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open failed");
}

ServerProcess::~ServerProcess() {
  // Once exit_ is set the process has been reaped and its number may belong to another, so no
  // signal is sent then.
  if (!exit_) {
    kill(pid_, SIGKILL);
    if (child_ != pid_) kill(child_, SIGKILL);
    wait(generous);
  }
  if (child_ != pid_) {
    if (control_ >= 0) close(control_);
    int status;
    waitpid(child_, &status, 0);
  }
  for (int fd : {out_, err_, pidfd_}) {
    if (fd >= 0) close(fd);
  }
}

// Makes a single read, so callers poll first. End of stream or an error clears `open`, which stops
// later polling; an interrupted read changes nothing.
void ServerProcess::drain(int fd, std::string& into, bool& open) {
  char buf[65536];
  ssize_t got = read(fd, buf, sizeof buf);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return;
    open = false;
    return;
  }
  into.append(buf, static_cast<std::size_t>(got));
}

std::optional<std::string> ServerProcess::readLine(milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    // The buffer is searched before the stream's state, so lines that arrived together are still
    // handed out after the end. A last line without a line feed stays for restOfOutput().
    auto end = outBuffer_.find('\n');
    if (end != std::string::npos) {
      auto line = outBuffer_.substr(0, end);
      outBuffer_.erase(0, end + 1);
      return line;
    }
    if (!outOpen_) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, remainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    drain(out_, outBuffer_, outOpen_);
  }
}

std::optional<Exit> ServerProcess::wait(milliseconds limit) {
  if (exit_) return exit_;
  pollfd p{pidfd_, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, static_cast<int>(limit.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    break;
  }
  if (child_ != pid_ && control_ >= 0) {
    // The server ended; let its parent end too, so that the server comes back to us.
    close(control_);
    control_ = -1;
    int status;
    waitpid(child_, &status, 0);
  }
  int status = 0;
  // Works only after the intermediate parent is gone, for until then the server is not our child.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Exit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  exit_ = e;
  auto deadline = Clock::now() + limit;
  while (outOpen_ || errOpen_) {
    // poll skips a negative descriptor and leaves its revents 0, so a finished stream is not
    // drained again.
    pollfd fds[2] = {{outOpen_ ? out_ : -1, POLLIN, 0}, {errOpen_ ? err_ : -1, POLLIN, 0}};
    int r = poll(fds, 2, remainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (fds[0].revents) drain(out_, outBuffer_, outOpen_);
    if (fds[1].revents) drain(err_, errBuffer_, errOpen_);
  }
  return exit_;
}

std::string ServerProcess::restOfOutput() { return outBuffer_; }
std::string ServerProcess::error() { return errBuffer_; }

std::string ServerProcess::errorSoFar() {
  for (;;) {
    pollfd p{err_, POLLIN, 0};
    if (!errOpen_ || poll(&p, 1, 0) <= 0) return errBuffer_;
    drain(err_, errBuffer_, errOpen_);
  }
}

// Closing the control pipe ends the intermediate's read and with it that process. After the
// waitpid the server is our child, and control_ at -1 tells wait() that this step is done.
void ServerProcess::endParent() {
  if (control_ >= 0) close(control_);
  control_ = -1;
  int status;
  waitpid(child_, &status, 0);
}

int ServerProcess::openDescriptors() const {
  return static_cast<int>(descriptorTargets(pid_).size());
}

int ServerProcess::openSockets() const {
  std::set<std::string> tcp;  // the inodes of the TCP sockets of the process's network
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    for (const auto& row : tcpRows("/proc/" + std::to_string(pid_) + table)) {
      if (row.size() > 9) tcp.insert(row[9]);
    }
  }
  int count = 0;
  // In "socket:[1234]", 13 characters long, the inode starts at 8 and takes 13 - 9 = 4 characters.
  // Unix sockets look the same but are not in the TCP tables.
  for (const std::string& target : descriptorTargets(pid_)) {
    // "socket:[inode]"
    if (target.starts_with("socket:[") && target.ends_with("]") &&
        tcp.contains(target.substr(8, target.size() - 9))) {
      ++count;
    }
  }
  return count;
}

Client::Client(std::uint16_t port) : serverPort_(port) {
  fd_ = testing_support::connectLoopback(port);
  if (fd_ < 0) throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
  localPort_ = testing_support::boundPort(fd_);
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the test process. One call may take only part of the bytes.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void Client::shutdownSending() { shutdown(fd_, SHUT_WR); }

std::string Client::receiveAll(milliseconds limit) {
  std::string bytes;
  auto deadline = Clock::now() + limit;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, remainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    // On a timeout closed_ stays false, which is how closedByServer() tells a silent server from
    // one that ended the connection.
    if (r <= 0) return bytes;
    char buf[65536];
    ssize_t got = recv(fd_, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed_ = true;
      return bytes;
    }
    bytes.append(buf, static_cast<std::size_t>(got));
  }
}

std::string Client::receive(std::size_t count, milliseconds limit) {
  std::string bytes;
  auto deadline = Clock::now() + limit;
  while (bytes.size() < count) {
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, remainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return bytes;
    char buf[65536];
    // Capped at what is missing, so later bytes stay in the socket for the next call: with 4 of 10
    // here, at most 6 are read.
    ssize_t got = recv(fd_, buf, std::min(sizeof buf, count - bytes.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      closed_ = true;
      return bytes;
    }
    bytes.append(buf, static_cast<std::size_t>(got));
  }
  return bytes;
}

long Client::unreadByServer() const {
  // The server's side of this connection: local 127.0.0.1:server, remote 127.0.0.1:us.
  char local[16], remote[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", serverPort_);
  std::snprintf(remote, sizeof remote, "0100007F:%04X", localPort_);
  for (const auto& row : tcpRows("/proc/net/tcp")) {
    if (row.size() > 4 && row[1] == local && row[2] == remote) {
      const std::string& queues = row[4];  // "tx_queue:rx_queue"
      return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return -1;
}

std::string exchange(std::uint16_t port, std::string_view request) {
  Client client(port);
  client.send(request);
  return client.receiveAll();
}

Response parseResponse(const std::string& bytes) {
  Response response;
  auto headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string::npos) return response;
  std::string head = bytes.substr(0, headEnd);
  response.body = bytes.substr(headEnd + 4);
  std::size_t start = 0;
  bool first = true;
  std::optional<std::size_t> length;
  // For "HTTP/1.1 200 OK", CR LF, "Content-Length: 2" the head is 34 long: the lines span 0 to 15
  // and 17 to 34, then start becomes 36 and the loop ends.
  while (start <= head.size()) {
    auto end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(start, end - start);
    if (first) {
      response.statusLine = line;
      first = false;
    } else {
      auto colon = line.find(": ");
      response.headers.emplace_back(line.substr(0, colon),
                                    colon == std::string::npos ? "" : line.substr(colon + 2));
      if (line.substr(0, colon) == "Content-Length") length = std::stoul(line.substr(colon + 2));
    }
    start = end + 2;
  }
  // Without a Content-Length a body of any length passes.
  response.wellFormed = !length || *length == response.body.size();
  return response;
}

}  // namespace server_testing
