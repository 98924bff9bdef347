#pragma once
// An audio file read as speech recognition wants it: 16 kHz, one channel,
// 16-bit samples, block by block, so that a long recording never has to fit in
// memory at once. Every format libsndfile reads is accepted (WAV, FLAC, Ogg,
// AIFF, ...); several channels are mixed down and other rates are converted
// with libsamplerate. A 16 kHz mono 16-bit file passes through unchanged.
//
// One object is used by one thread at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::audio {

inline constexpr int speechSampleRate = 16000;

class SpeechAudio {
 public:
  // Opens the file. Fails, with a description that names the file (bytes
  // that are not UTF-8 as U+FFFD) and the reason, when it does not exist,
  // cannot be read, is no audio format that libsndfile knows, or has a sample
  // rate below 2 kHz, too low for speech. What cannot be sought (a pipe,
  // standard input) is first copied to an unnamed temporary file; for the
  // moment it has a name, that name begins with `program` and a hyphen (with
  // nothing when `program` is empty), so that whoever sees it knows whose it is.
  static std::expected<SpeechAudio, std::string> open(const std::filesystem::path& path,
                                                      std::string_view program = {});

  SpeechAudio(SpeechAudio&&) noexcept;
  SpeechAudio& operator=(SpeechAudio&&) noexcept;
  ~SpeechAudio();

  // The next samples at 16 kHz mono; empty once the file is used up. A file
  // that stops decoding part-way (cut short, damaged) ends where it stopped,
  // keeping what came before; only one of which nothing decodes fails, with a
  // description naming the file.
  std::expected<std::vector<std::int16_t>, std::string> nextBlock();

 private:
  struct State;
  explicit SpeechAudio(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::audio
