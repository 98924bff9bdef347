#include "platform/streams.h"

#include <unistd.h>

#include <cerrno>

namespace platform::streams {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool writeOutput(std::string_view bytes) { return writeAll(STDOUT_FILENO, bytes); }
bool writeError(std::string_view bytes) { return writeAll(STDERR_FILENO, bytes); }

void exitProcess(int code) { ::_exit(code); }

}  // namespace platform::streams
