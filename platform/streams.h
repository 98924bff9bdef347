#pragma once
// The standard streams and process exit.
//
// Each write goes out at once, unbuffered, as one piece: a short write is
// continued until every byte is taken or the stream fails. Safe from any thread;
// concurrent writers to one stream do not interleave inside a call only as far
// as the kernel keeps a single write whole (pipes: up to PIPE_BUF).

#include <string_view>

namespace platform::streams {

// Keeps what libraries print on their own (libical, GLib, Qt, Tesseract,
// PocketSphinx, the audio decoders) out of the program's standard error:
// from now on writeError() writes to a private duplicate of the original
// descriptor 2, and descriptor 2 itself is the null device. Sanitizer reports
// go to the duplicate too. Call it first thing in main, before any library
// runs and before any other thread starts. Without a standard error to begin
// with, nothing changes.
void keepLibrariesOffStandardError();

// True when every byte was written.
bool writeOutput(std::string_view bytes);
bool writeError(std::string_view bytes);

// The same for any open descriptor (a file, a terminal): false, with errno
// set, when the descriptor fails.
bool writeAll(int fd, std::string_view bytes);

// Ends the process at once with `code`, without running destructors or
// flushing anything: every write above has already left.
[[noreturn]] void exitProcess(int code);

}  // namespace platform::streams
