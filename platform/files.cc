/*
 * Splits path settings, picks extensions out of names and reads files whole. storeFolders builds
 * on pathList and the environment, and hasExtension on extensionOf. No state is kept between
 * calls, but extensionOf returns a view into its argument, which must outlive the result.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"
#include "platform/parsing.h"
#include "platform/text.h"

namespace platform::files {

std::vector<std::string> pathList(std::string_view colonSeparated) {
  std::vector<std::string> entries;
  for (auto entry : parsing::split(colonSeparated, ':', parsing::EmptyPieces::drop)) {
    entries.emplace_back(entry);
  }
  return entries;
}

std::vector<StoreFolder> storeFolders(const std::string& variable, std::string_view defaultName) {
  std::vector<StoreFolder> folders;
  // A setting of ":" is not empty and takes this branch, yet has no entries: the result is then
  // empty, not the default folder.
  if (auto listed = environment::nonEmptyVariable(variable)) {
    for (auto& entry : pathList(*listed)) folders.push_back({.path = entry});
  } else if (auto home = environment::nonEmptyVariable("HOME")) {
    folders.push_back({.path = std::filesystem::path(*home) / defaultName, .isDefault = true});
  }
  return folders;
}

std::string_view extensionOf(std::string_view path) {
  auto slash = path.rfind('/');
  // For "a.d/b" this is "b", which keeps the folder's dot out of the search below.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool hasExtension(std::string_view path, std::string_view extension) {
  return text::equalsIgnoringAsciiCase(extensionOf(path), extension);
}

std::expected<std::string, std::error_code> readWholeFile(const std::filesystem::path& path) {
  // Reads errno when called, so it must run straight after the failed call. The error is built
  // before `closer` closes the file, which could change errno.
  auto failure = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure();
  // A directory can be opened read-only, so it is told apart here rather than by a failing read.
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  std::string bytes;
  // The size is a hint only: the file may grow or shrink while it is read.
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before it got any bytes; it is simply repeated.
      if (errno == EINTR) continue;
      return failure();
    }
    // Only zero means the end; a read shorter than the buffer does not.
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace platform::files
