#include "platform/testing/akonadi_session/akonadi_session.h"

#include <fstream>
#include <stdexcept>

#include "platform/environment.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

AkonadiSession::AkonadiSession(Server server) {
  // The SQLite back end keeps the store in one file of the session's data
  // folder, with no database server to start.
  fs::create_directories(folder() / "config/akonadi");
  std::ofstream(folder() / "config/akonadi/akonadiserverrc") << "[%General]\nDriver=QSQLITE3\n";
  // The server's first start would make a default address book, calendar,
  // notebook and birthdays calendar, the last filled in the background;
  // tests make what they read themselves.
  std::ofstream(folder() / "config/akonadi-firstrunrc")
      << "[ProcessedDefaults]\nbirthdaycalendar=done\ndefaultaddressbook=done\n"
         "defaultcalendar=done\ndefaultnotebook=done\n";
  if (server == Server::running) store({"start"});
}

std::map<std::string, std::optional<std::string>> AkonadiSession::env() const {
  auto environment = desktop_.env();
  environment["QT_QPA_PLATFORM"] = "offscreen";
  return environment;
}

std::string AkonadiSession::store(const std::vector<std::string>& args) const {
  auto environment = env();
  // The store's libraries keep allocations of their own for the process's
  // life, which the tool, for tests only, does not chase.
  environment["ASAN_OPTIONS"] =
      platform::environment::variable("ASAN_OPTIONS").value_or("") + ":detect_leaks=0";
  auto r = run(AKONADI_STORE_BIN, {.args = args, .env = environment});
  if (r.exitCode != 0) throw std::runtime_error("akonadi-store failed: " + r.err);
  return r.out;
}

std::string AkonadiSession::add(const char* command, const std::string& name,
                                const std::vector<std::string>& files) const {
  std::string id = firstLine(store({command, name}));
  if (!files.empty()) {
    std::vector<std::string> args = {"import", id};
    args.insert(args.end(), files.begin(), files.end());
    store(args);
  }
  return id;
}

std::string AkonadiSession::addBook(const std::string& name,
                                    const std::vector<std::string>& files) const {
  return add("add-book", name, files);
}

std::string AkonadiSession::addCalendar(const std::string& name,
                                        const std::vector<std::string>& files) const {
  return add("add-calendar", name, files);
}

pid_t AkonadiSession::ownerPid(const std::string& busName) const {
  return static_cast<pid_t>(std::stol(store({"pid", busName})));
}

bool AkonadiSession::owned(const std::string& busName) const {
  return firstLine(store({"owned", busName})) == "yes";
}

}  // namespace testing_support
