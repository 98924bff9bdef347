// Whatever an audio file holds, reading it as speech audio never crashes:
// opening fails with a description, or the blocks come until the end or a
// failure, and every block holds samples only.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/audio/speech_audio.h"

namespace {

// One file in memory that every input overwrites, reached through its path.
int audioFile() {
  static const int fd = [] {
    int created = memfd_create("recording", MFD_CLOEXEC);
    if (created < 0) std::abort();
    return created;
  }();
  return fd;
}

// Enough for the longest input libFuzzer makes at any rate the reader accepts;
// beyond it a header that claims hours of audio only costs time.
constexpr std::size_t mostSamples = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = audioFile();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  auto audio = platform::audio::SpeechAudio::open("/proc/self/fd/" + std::to_string(fd));
  if (!audio) {
    if (audio.error().empty()) std::abort();
    return 0;
  }
  std::size_t samples = 0;
  while (samples < mostSamples) {
    auto block = audio->nextBlock();
    if (!block) {
      if (block.error().empty()) std::abort();
      break;
    }
    if (block->empty()) break;
    samples += block->size();
  }
  return 0;
}
