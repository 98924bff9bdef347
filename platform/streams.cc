#include "platform/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#define VESSIK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VESSIK_SANITIZED 1
#endif
#endif
#ifdef VESSIK_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform::streams {
namespace {

// Where the program's own standard-error lines go: descriptor 2 until
// keepLibrariesOffStandardError() moves it.
std::atomic<int> ownErrorDescriptor{STDERR_FILENO};

}  // namespace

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
bool writeError(std::string_view bytes) { return writeAll(ownErrorDescriptor.load(), bytes); }

void keepLibrariesOffStandardError() {
  // The duplicate is close-on-exec, so that a child (a dialog) never writes
  // into the program's channel; the child gets descriptor 2, the null device.
  int own = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return;  // no standard error at all: nothing to keep apart
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) {
    ::close(own);
    return;
  }
  if (::dup2(null, STDERR_FILENO) < 0) {
    ::close(own);
    ::close(null);
    return;
  }
  ::close(null);
  ownErrorDescriptor.store(own);
#ifdef VESSIK_SANITIZED
  // Sanitizer reports are findings about our own code: they must stay visible.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(own)));
#endif
}

void exitProcess(int code) { ::_exit(code); }

}  // namespace platform::streams
