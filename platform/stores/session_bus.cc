#include "platform/stores/session_bus.h"

#include <sys/stat.h>

#include "platform/environment.h"

namespace platform::stores {

std::string notAnswering(const std::string& what) {
  return "cannot read " + what + ": the store did not answer within " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(stallLimit).count()) +
         " seconds";
}

std::optional<std::string> sessionBusAddress() {
  if (auto address = platform::environment::nonEmptyVariable("DBUS_SESSION_BUS_ADDRESS")) {
    return address;
  }
  auto runtime = platform::environment::nonEmptyVariable("XDG_RUNTIME_DIR");
  if (!runtime) return std::nullopt;
  const std::string socket = *runtime + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  return "unix:path=" + socket;
}

}  // namespace platform::stores
