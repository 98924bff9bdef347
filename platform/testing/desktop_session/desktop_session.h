#pragma once
// A private desktop session for tests: a session bus of its own
// (dbus-daemon), whose services (the desktop's store, Evolution Data Server,
// which the bus starts when it is first asked for) keep their data in a
// temporary HOME with XDG folders of its own.
//
// The bus starts its services detached from us (they belong to pid 1 at
// once), so they are ended through the bus: every process connected to it is
// killed, then the bus.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/subprocess.h"
#include "platform/testing/temp_dir.h"

namespace testing_support {

class DesktopSession {
 public:
  // `withStore`: the bus can start the desktop's store; without it, the bus
  // starts nothing (a desktop without Evolution Data Server).
  enum class Services { store, none };

  explicit DesktopSession(Services services = Services::store);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // What puts a program in this session: the bus address, HOME and the XDG folders.
  std::map<std::string, std::optional<std::string>> env() const;
  const std::filesystem::path& folder() const { return dir_.path(); }

  // Runs the desktop-store tool (desktop_store_tool.cc) in the session;
  // throws std::runtime_error with its message when it fails.
  std::string store(const std::vector<std::string>& args) const;
  // The process that owns a bus name, its service started if need be.
  pid_t ownerOf(const std::string& busName) const;
  // Kills every process on the bus (the store's services), which the bus
  // starts again when they are next asked for; never the test's own, which
  // is on the bus when it reads a store itself.
  void endServices() const;

 private:
  TempDir dir_;
  pid_t bus_ = -1;
  std::string address_;
};

// A program running beside the test, its standard output read as it comes.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env);
  ~Background();  // kills it if it still runs
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Reads its standard output until a line contains `text`; false when the
  // output ends first, or after a minute without it.
  bool awaitLine(const std::string& text);
  // Waits for it to end (killing it after `timeout`) and collects the rest of
  // its output and its standard error.
  RunResult finish(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
  RunResult result_;
};

}  // namespace testing_support
