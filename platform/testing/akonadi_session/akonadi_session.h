#pragma once
// A private KDE session for tests: a session bus of its own (a
// DesktopSession), on which
// akonadi_control starts Akonadi's server with its SQLite back end and the
// resources of kdepim-runtime, with HOME and the XDG folders in a temporary
// folder. Address books and calendars are made and
// filled by akonadi-store (akonadi_store_tool.cc), through Akonadi's own
// client library, as KDE's programs make and fill them.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/desktop_session/desktop_session.h"

namespace testing_support {

class AkonadiSession {
 public:
  // `running`: the server is started and operational when the constructor
  // returns; `absent`: a session bus on which nothing runs (the bus could
  // still start Akonadi's control process, if anything asked it to).
  enum class Server { running, absent };

  explicit AkonadiSession(Server server = Server::running);
  AkonadiSession(const AkonadiSession&) = delete;
  AkonadiSession& operator=(const AkonadiSession&) = delete;

  // What puts a program in this session: the bus address, HOME, the XDG
  // folders, and the offscreen Qt platform for the store's agents.
  std::map<std::string, std::optional<std::string>> env() const;
  const std::filesystem::path& folder() const { return desktop_.folder(); }

  // Runs akonadi-store in the session; throws std::runtime_error with its
  // message when it fails.
  std::string store(const std::vector<std::string>& args) const;

  // A new local address book or calendar of that name, holding the cards or
  // events of `files`; returns its collection's id.
  std::string addBook(const std::string& name, const std::vector<std::string>& files) const;
  std::string addCalendar(const std::string& name, const std::vector<std::string>& files) const;

  // The process that owns `busName` (the server's is
  // "org.freedesktop.Akonadi", its control process's
  // "org.freedesktop.Akonadi.Control"), and whether one owns it now; neither
  // starts anything.
  pid_t ownerPid(const std::string& busName) const;
  bool owned(const std::string& busName) const;

 private:
  std::string add(const char* command, const std::string& name,
                  const std::vector<std::string>& files) const;

  DesktopSession desktop_;
};

}  // namespace testing_support
