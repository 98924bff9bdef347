/*
 * Runs the real server as a child process for tests and sends requests to it. The constructor
 * assembles the environment, starts the program with its standard output on a pipe, waits for the
 * ready line and only then looks up the port, since the socket must be listening by that time. The
 * destructor stops the child.
 */
#include "completion/testing/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace completion_testing {
namespace {

// The server is started with port 0 and its ready line repeats the 0, so the
// port it was given is read from the kernel's table of listening sockets: the
// one whose inode is among the process's open descriptors.
int listeningPort(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
    auto target = std::filesystem::read_symlink(entry.path(), ignored).string();
    // The link reads like "socket:[12345]": 8 characters go in front and one bracket behind, so
    // the length is 14 - 9 = 5.
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  // This table covers the whole network namespace, hence the match by inode, and lists IPv4
  // sockets only.
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state == "0A" && inodes.contains(inode)) {
      // The port is in hexadecimal after the colon: "0100007F:1F90" gives 8080.
      return static_cast<int>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    }
  }
  return 0;
}

}  // namespace

ServerProcess::ServerProcess(const std::string& program,
                             const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Every inherited variable named in the map is left out, whether it gets a new value below or,
    // with no value, is to be unset.
    if (!env.contains(entry.substr(0, entry.find('=')))) entries.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (value) entries.push_back(name + "=" + *value);
  }
  // Points into the strings of the list above, so that list must be complete first and stay
  // unchanged until the spawn.
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the new program; the copy made as descriptor 1 does
  // not inherit the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string portOption = "--port", zero = "0";
  char* argv[] = {const_cast<char*>(program.c_str()), portOption.data(), zero.data(), nullptr};
  int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + program);
  }
  // Read byte by byte up to the line feed. If the server exits early, the read returns 0 and ends
  // the loop, because this process has closed its own writing end.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') readyLine_ += c;
  // The rest of standard output is not read; the pipe stays open so that a
  // later ready line never meets a closed pipe.
  port_ = readyLine_.starts_with("listening on ") ? listeningPort(pid_) : 0;
  // The child is ended here because the destructor does not run when a constructor throws.
  if (port_ == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(out[0]);
    throw std::runtime_error("the server did not start: \"" + readyLine_ + "\"");
  }
}

// Waits without a time limit until the server has exited, which also reaps it.
ServerProcess::~ServerProcess() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

Response post(int port, std::string_view path, std::string_view body, std::string_view key) {
  std::string request =
      "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Authorization: Bearer " +
      std::string(key) + "\r\n" +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + std::string(body);
  return exchange(port, request);
}

}  // namespace completion_testing
