#pragma once
// Support for the server's black-box tests: the built server as a running
// child process, and plain loopback sockets to talk to it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server_testing {

using std::chrono::milliseconds;

// Long enough that only a fault makes a test wait it out.
inline constexpr milliseconds generous{30000};

// How the server's parent is arranged.
enum class Parent {
  test,          // the test process itself
  intermediate,  // a process of its own, which ends when endParent() is called
  init,          // the first process of a new PID namespace, so that getppid() is 1
};

// What becomes of the server's standard output.
enum class Output {
  read,    // a pipe that readLine() reads
  unread,  // a pipe whose reading end is closed at once
};

struct Launch {
  std::vector<std::string> args;                          // without the program path
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  Parent parent = Parent::test;
  Output output = Output::read;
  bool refuseProcessDescriptors = false;  // pidfd_open fails with ENOSYS in the server
};

// The exit code of a Parent::init launch when PID namespaces cannot be made here.
inline constexpr int noNamespacesExit = 120;
// The exit code when refuseProcessDescriptors cannot be arranged here.
inline constexpr int noSeccompExit = 121;

struct Exit {
  int code = -1;  // -1 when ended by a signal
  int signal = 0;
};

class ServerProcess {
 public:
  // Starts `program`; VESSIK_AI_KEY and the engine variables are unset unless
  // `launch.env` sets them. Throws std::runtime_error when it cannot be started
  // (for Parent::init also when PID namespaces are not available here).
  ServerProcess(const std::string& program, const Launch& launch);
  // Kills the server if it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of standard output, without its line feed, as soon as it is
  // written; none when the stream ends first or `limit` passes.
  std::optional<std::string> readLine(milliseconds limit = generous);

  // Waits for the server to end; none when `limit` passes first.
  std::optional<Exit> wait(milliseconds limit = generous);

  // Everything written to standard output after the lines read, and to
  // standard error; complete once wait() has returned an exit.
  std::string restOfOutput();
  std::string error();
  // What standard error holds right now, while the server runs.
  std::string errorSoFar();

  // Makes the intermediate parent end (Parent::intermediate only).
  void endParent();

  // The number of open file descriptors of the server.
  int openDescriptors() const;
  // How many of them are TCP sockets: the listener and the connections, to
  // clients and to the engine. The engine client's own wake-up socket pairs
  // are kept with its handles, one per thread, and are not counted.
  int openSockets() const;

 private:
  void drain(int fd, std::string& into, bool& open);

  pid_t pid_ = -1;
  pid_t child_ = -1;  // our own child: the server, or the process standing between us
  int pidfd_ = -1;
  int out_ = -1, err_ = -1, control_ = -1;
  bool outOpen_ = true, errOpen_ = true;
  std::string outBuffer_, errBuffer_;
  std::optional<Exit> exit_;
};

// A client connection to 127.0.0.1:`port`.
class Client {
 public:
  explicit Client(std::uint16_t port);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Writes all of `bytes`; false when the server has stopped taking them.
  bool send(std::string_view bytes);
  // Ends our sending side.
  void shutdownSending();
  // Reads until the server closes (or resets) the connection, or `limit` passes.
  std::string receiveAll(milliseconds limit = generous);
  // Reads until `count` bytes have come, the server closes, or `limit` passes.
  std::string receive(std::size_t count, milliseconds limit = generous);
  // True when the server closed or reset the connection within `limit`.
  bool closedByServer() const { return closed_; }
  // Bytes of ours that the server's socket holds but the server has not read yet.
  long unreadByServer() const;
  std::uint16_t localPort() const { return localPort_; }
  void close();

 private:
  int fd_ = -1;
  std::uint16_t serverPort_ = 0;
  std::uint16_t localPort_ = 0;
  bool closed_ = false;
};

// Sends `request` on a new connection and returns everything answered until
// the server closed the connection.
std::string exchange(std::uint16_t port, std::string_view request);

struct Response {
  std::string statusLine;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  bool wellFormed = false;  // a head ended by CR LF CR LF and a body of Content-Length bytes
};

Response parseResponse(const std::string& bytes);

}  // namespace server_testing
