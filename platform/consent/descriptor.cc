/*
 * Repeats write(2) until the whole view has gone out, moving past the bytes each call accepted.
 */
#include "platform/consent/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace platform::consent {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // The interrupted call wrote nothing, so the same bytes go again.
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace platform::consent
