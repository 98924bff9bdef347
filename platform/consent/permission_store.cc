/*
 * Reads and rewrites the text files of permission decisions, one "service=word" line at a time.
 * Reading and writing share parseLine, so a line that counts as a service's when read is also the
 * one replaced when written. A read goes through the policy files first and stops at a
 * restriction, before the user's file is opened. A write builds the whole new text in memory, puts
 * it in a temporary file and renames that over the old one.
 */
#include "platform/consent/permission_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "platform/parsing.h"
#include "platform/streams.h"

namespace platform::consent {
namespace {

namespace fs = std::filesystem;

// A carriage return is stripped at the end alone, which lets files with CRLF line ends parse.
std::string_view trimmedBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Both views point into the text that was split, so a Line must not outlive it.
struct Line {
  std::string_view service;
  std::string_view word;
};

// The first '=' divides the line: "a=b=c" gives the service "a" and the word "b=c". A comment
// without '=' yields none.
std::optional<Line> parseLine(std::string_view line) {
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Line{trimmedBlanks(line.substr(0, equals)), trimmedBlanks(line.substr(equals + 1))};
}

// "restricted" is missing here on purpose: that word counts in a policy file and is ignored in the
// user's.
std::optional<Decision> userWord(Service service, std::string_view word) {
  if (word == "authorized") return Decision::authorized;
  if (word == "denied") return Decision::denied;
  if (word == "write_only" && service == Service::calendar) return Decision::writeOnly;
  return std::nullopt;
}

// Empty pieces are kept so that writeDecision can put blank lines back.
std::vector<std::string_view> splitLines(std::string_view text) {
  return platform::parsing::split(text, '\n', platform::parsing::EmptyPieces::keep);
}

// Takes the error number as an argument because errno may have changed by the time the message is
// built.
std::string describeErrno(std::string_view what, const fs::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

std::string_view serviceName(Service service) {
  switch (service) {
    case Service::contacts:
      return "contacts";
    case Service::calendar:
      return "calendar";
    case Service::speech:
      return "speech";
  }
  return "";
}

std::string_view decisionWord(Decision decision) {
  switch (decision) {
    case Decision::notDetermined:
      return "not_determined";
    case Decision::authorized:
      return "authorized";
    case Decision::denied:
      return "denied";
    case Decision::writeOnly:
      return "write_only";
    case Decision::restricted:
      return "restricted";
  }
  return "";
}

Decision readDecision(const StorePaths& paths, Service service) {
  for (const auto& policy : paths.policy) {
    auto text = platform::files::readWholeFile(policy);
    if (!text) continue;
    for (auto raw : splitLines(*text)) {
      auto line = parseLine(raw);
      if (line && line->service == serviceName(service) && line->word == "restricted") {
        return Decision::restricted;
      }
    }
  }
  Decision decision = Decision::notDetermined;
  if (auto text = platform::files::readWholeFile(paths.user)) {
    for (auto raw : splitLines(*text)) {
      auto line = parseLine(raw);
      if (!line || line->service != serviceName(service)) continue;
      // A later line with an unknown word leaves the earlier decision standing: "speech=denied"
      // followed by "speech=yes" is still denied.
      if (auto word = userWord(service, line->word)) decision = *word;
    }
  }
  return decision;
}

std::expected<void, std::string> writeDecision(const fs::path& user, Service service,
                                               Decision decision) {
  std::string old;
  mode_t mode = 0600;
  // An existing file passes its permission bits on to its replacement, and a new one gets 0600.
  // Any failure but ENOENT ends the write here, because going on would replace a file whose other
  // lines were never read.
  if (struct stat st; ::stat(user.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    auto text = platform::files::readWholeFile(user);
    if (!text) return std::unexpected(describeErrno("cannot read", user, text.error().value()));
    old = std::move(*text);
  } else if (errno != ENOENT) {
    return std::unexpected(describeErrno("cannot read", user, errno));
  }

  std::string entry = std::string(serviceName(service)) + "=" + std::string(decisionWord(decision));
  std::string contents;
  bool placed = false;
  for (auto raw : splitLines(old)) {
    auto line = parseLine(raw);
    if (line && line->service == serviceName(service)) {
      if (!placed) contents += entry + "\n";
      placed = true;
      continue;
    }
    // The raw line is copied, not the trimmed parts, so its blanks and carriage return survive. A
    // last line without a newline gains one.
    contents.append(raw);
    contents += '\n';
  }
  if (!placed) contents += entry + "\n";

  auto dir = user.parent_path();
  // The decisions are the user's own business: a directory made here is theirs alone.
  std::error_code ec;
  // The error is dropped because mkdir below fails in turn when the parents are missing, and its
  // errno is reported.
  fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(describeErrno("cannot create", dir, errno));
  }

  // The temporary file lies in the same directory because rename cannot cross file systems.
  std::string temp = (dir / ".permissions.XXXXXX").string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(describeErrno("cannot create a file in", dir, errno));
  // The data is flushed before the rename, so that a crash cannot leave the final name on a file
  // whose contents never reached the disk. fchmod sets the exact mode, unaffected by the umask.
  bool ok =
      ::fchmod(fd, mode) == 0 && platform::streams::writeAll(fd, contents) && ::fsync(fd) == 0;
  // Saved before close, which may overwrite errno. A failed close is reported only when nothing
  // failed earlier.
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), user.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return std::unexpected(describeErrno("cannot write", user, error));
  }
  return {};
}

}  // namespace platform::consent
