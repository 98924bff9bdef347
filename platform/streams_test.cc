/*
 * Tests the standard streams and the way a program ends, by looking at what a process really
 * leaves behind: its output, its error text and its exit code. The code under test redirects
 * descriptor 2 and ends the process, so those cases run in a forked child through runChild(),
 * which returns a Finished for the parent to check. numbers() and numbersText() make the same
 * document, in pieces and whole, so that the two can be compared. Only the last test calls its
 * function directly.
 */
#include "platform/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ending.h"

namespace platform {
namespace {

struct Finished {
  std::string output;
  std::string error;
  // Stays -1 when the child was ended by a signal.
  int exitCode = -1;
};

// Reads until every write end of the pipe is closed, then closes `fd`, which the caller must not
// use again.
std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

// Runs `body` in a child process whose standard output and error are pipes,
// or, with `outputPath`, whose standard output is that file.
Finished runChild(const std::function<void()>& body, const char* outputPath = nullptr) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // With a file as standard output nothing is written to the `out` pipe, so Finished::output is
    // empty.
    if (outputPath) {
      ::dup2(::open(outputPath, O_WRONLY), STDOUT_FILENO);
    } else {
      ::dup2(out[1], STDOUT_FILENO);
    }
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    // A body is expected to end the process itself. One that returns gives 99, a code no test
    // expects, and _exit() keeps the child from running on into the parent's tests.
    body();
    ::_exit(99);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed above, or these reads would never end. Output is read to
  // its end before error, so a body may write no more to standard error than a pipe holds.
  Finished finished;
  finished.output = drain(out[0]);
  finished.error = drain(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

TEST(Streams, LibrariesWritingToDescriptorTwoAreNotHeard) {
  auto finished = runChild([] {
    streams::keepLibrariesOffStandardError();
    // What a library does: write to descriptor 2 directly, and through stdio.
    ::write(STDERR_FILENO, "icalparser.c:786: Encountered END before BEGIN\n", 47);
    // stderr still writes to descriptor 2, which is now the null device. It is flushed because
    // exitProcess() flushes nothing.
    std::fputs("Note: Illegal Audio-MPEG-Header\n", stderr);
    std::fflush(stderr);
    streams::writeError("usage: tool\n");
    streams::exitProcess(2);
  });
  EXPECT_EQ(finished.error, "usage: tool\n");
  EXPECT_EQ(finished.exitCode, 2);
}

TEST(Ending, WritesErrorThenOutputAndExitsWithItsCode) {
  auto finished = runChild(
      [] { finish({.output = R"({"a":1})", .error = "page 1: odd\n", .exitCode = 3}); });
  EXPECT_EQ(finished.output, "{\"a\":1}\n");
  EXPECT_EQ(finished.error, "page 1: odd\n");
  EXPECT_EQ(finished.exitCode, 3);

  // Without an output not even the closing newline is written.
  auto quiet = runChild([] { finish({.exitCode = 0}); });
  EXPECT_EQ(quiet.output, "");
  EXPECT_EQ(quiet.exitCode, 0);
}

// Every write to /dev/full fails for lack of space. The exit code 0 then gives way to
// lostDocumentCode, or to lostDocumentExitCode where none is named.
TEST(Ending, AnOutputThatCannotBeWrittenIsAFailure) {
  auto finished = runChild(
      [] { finish({.output = "{}", .exitCode = 0, .lostDocumentCode = 7}); }, "/dev/full");
  EXPECT_EQ(finished.exitCode, 7);
  auto unnamed = runChild([] { finish({.output = "{}", .exitCode = 0}); }, "/dev/full");
  EXPECT_EQ(unnamed.exitCode, lostDocumentExitCode);
}

TEST(Ending, AFailureIsOneLineOnStandardErrorAndNothingElse) {
  auto finished = runChild([] { finish(failure("cannot open a.pdf as a PDF", 2)); });
  EXPECT_EQ(finished.output, "");
  EXPECT_EQ(finished.error, "cannot open a.pdf as a PDF\n");
  EXPECT_EQ(finished.exitCode, 2);
}

// Pieces that `count` calls make: "[0,1,...]", then a failure at `failAt`.
DocumentPieces numbers(std::size_t count, std::size_t failAt = SIZE_MAX) {
  // The counter lives in the closure. numbers(3) gives "[0", ",1" and ",2]". A failing call adds
  // nothing, and `count` must be at least 1.
  return [count, failAt, next = std::size_t{0}](std::string& out) mutable {
    if (next == failAt) return Piece::failed;
    out += next == 0 ? "[" : ",";
    out += std::to_string(next);
    if (++next < count) return Piece::more;
    out += "]";
    return Piece::last;
  };
}

std::string numbersText(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(i);
  return text + "]";
}

// At six bytes a piece, a comma and five digits, `many` pieces make three times
// documentWriteBytes.
TEST(Ending, PiecesAreWrittenAsTheyCome) {
  // Several times the bytes of one write.
  const std::size_t many = 3 * documentWriteBytes / 6;
  auto finished = runChild([&] { finish({.exitCode = 4, .pieces = numbers(many)}); });
  EXPECT_EQ(finished.output, numbersText(many) + "\n");
  EXPECT_EQ(finished.exitCode, 4);
  // Nothing written yet: an empty object, as for a document made whole.
  auto early = runChild([] { finish({.pieces = numbers(10, 5)}); });
  // The five pieces before the failure, "[0,1,2,3,4", were still held back, so they could be
  // dropped for "{}". The late failure comes after bytes have left, which cannot be taken back.
  EXPECT_EQ(early.output, "{}\n");
  EXPECT_EQ(early.exitCode, 0);
  // Half written: a failure.
  auto late =
      runChild([&] { finish({.pieces = numbers(many, many - 1), .lostDocumentCode = 6}); });
  EXPECT_EQ(late.exitCode, 6);
  auto full =
      runChild([&] { finish({.pieces = numbers(many), .lostDocumentCode = 7}); }, "/dev/full");
  EXPECT_EQ(full.exitCode, 7);
}

TEST(Ending, ADocumentThatCannotBeWrittenBecomesAnEmptyObject) {
  // Keys come out sorted, and both the backslash and the slash are escaped.
  EXPECT_EQ(documentText(json::Value{{"b", 1}, {"a", "\\/"}}, json::KeyOrder::sorted),
            R"({"a":"\\\/","b":1})");
  // A lone E9 byte is not valid UTF-8, so the text cannot be written as JSON.
  EXPECT_EQ(documentText(json::Value{{"name", "Ren\xE9"}}, json::KeyOrder::sorted), "{}");
}

}  // namespace
}  // namespace platform
