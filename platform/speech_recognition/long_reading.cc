/*
 * Builds a long test recording from short clips, together with the words spoken in it. Each clip
 * is read, its quietest stretch is repeated to make the pause after it, and its transcription is
 * added to the text. The pause lengths come from a generator with a fixed seed, so every run gives
 * the same recording.
 */
#include "platform/speech_recognition/long_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>

#include "platform/audio/speech_audio.h"

namespace speech_testing {

namespace fs = std::filesystem;

namespace {

const fs::path librivox = "/usr/share/pocketsphinx/test/data/librivox";
const char* const clips[] = {"0870", "0880", "0890", "0920", "0930"};

std::vector<std::int16_t> samplesOf(const fs::path& path) {
  auto audio = platform::audio::SpeechAudio::open(path);
  EXPECT_TRUE(audio) << audio.error();
  std::vector<std::int16_t> samples;
  while (audio) {
    auto block = audio->nextBlock();
    // The end of the audio and a read error both stop here, keeping the samples read so far.
    if (!block || block->empty()) break;
    samples.insert(samples.end(), block->begin(), block->end());
  }
  return samples;
}

// The quietest tenth of a second of a clip: the room the reader sat in.
std::span<const std::int16_t> roomTone(const std::vector<std::int16_t>& clip) {
  // A tenth of a second at 16 kHz, which the clip must at least fill. Windows overlap by half, so
  // a quiet stretch across a boundary is still found. The result points into the clip and is valid
  // only as long as it.
  constexpr std::size_t window = 1600;
  std::span<const std::int16_t> quietest(clip.data(), window);
  for (std::size_t at = 0; at + window <= clip.size(); at += window / 2) {
    std::span<const std::int16_t> here(clip.data() + at, window);
    if (levelDb(here) < levelDb(quietest)) quietest = here;
  }
  return quietest;
}

// "<s> he was not an ill disposed young man </s> (sense_..._64kb-0880)"
std::map<std::string, std::string> references() {
  std::map<std::string, std::string> words;
  std::ifstream in(librivox / "transcription");
  // The key is the four digits before the closing bracket, "0880" in the example, matching the
  // names in clips. Lines of another form are skipped.
  std::regex line(R"(<s> (.*) </s> \(.*-(\d{4})\))");
  std::smatch m;
  for (std::string text; std::getline(in, text);) {
    if (std::regex_match(text, m, line)) words[m[2]] = m[1];
  }
  return words;
}

}  // namespace

double levelDb(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (auto s : samples) sum += static_cast<double>(s) * s;
  // Adding one keeps the logarithm finite: pure silence gives 0, and a constant level of 100 about
  // 40. The span must not be empty.
  return 10 * std::log10(sum / static_cast<double>(samples.size()) + 1);
}

Reading reading() {
  Reading r;
  auto said = references();
  std::mt19937 pick(870);
  for (int round = 0; round < 2; ++round) {
    for (const char* clip : clips) {
      auto samples = samplesOf(
          librivox / ("sense_and_sensibility_01_austen_64kb-" + std::string(clip) + ".wav"));
      auto tone = roomTone(samples);
      r.roomDb = std::max(r.roomDb, levelDb(tone));
      r.samples.insert(r.samples.end(), samples.begin(), samples.end());
      // The remainder is at most 15999, so the longest pause is 22399 samples; the shortest
      // repeats the 1600 samples of tone four times.
      std::size_t pause = 6400 + pick() % 16000;  // 0.4 to 1.4 seconds
      for (std::size_t i = 0; i < pause; ++i) r.samples.push_back(tone[i % tone.size()]);
      r.words += (r.words.empty() ? "" : " ") + said[clip];
    }
  }
  return r;
}

}  // namespace speech_testing
