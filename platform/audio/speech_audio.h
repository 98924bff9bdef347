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
#include <vector>

namespace platform::audio {

inline constexpr int speechSampleRate = 16000;

class SpeechAudio {
 public:
  // Opens the file. Fails, with a description that names the file and the
  // reason, when it does not exist, cannot be read, or is no audio format
  // that libsndfile knows.
  static std::expected<SpeechAudio, std::string> open(const std::filesystem::path& path);

  SpeechAudio(SpeechAudio&&) noexcept;
  SpeechAudio& operator=(SpeechAudio&&) noexcept;
  ~SpeechAudio();

  // The next samples at 16 kHz mono; empty once the file is used up. Fails
  // with a description naming the file when its contents cannot be decoded.
  std::expected<std::vector<std::int16_t>, std::string> nextBlock();

 private:
  struct State;
  explicit SpeechAudio(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform::audio
