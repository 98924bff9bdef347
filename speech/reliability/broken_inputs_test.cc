// vessik-speech on files that are no audio, or whose WAV header lies about
// what follows. Each run is a real process with a time bound. Whatever the
// file, the tool ends by itself with one JSON document on standard output and
// its exit code, writes nothing to standard error, never dies of a signal, and
// the sanitizers report nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/subprocess.h"

namespace {

using namespace std::chrono_literals;

std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator() & 0xff);
  return bytes;
}

// A WAV file whose header fields are given one by one, true or not.
struct Header {
  std::uint32_t riffSize = 0;  // 0: the true size
  std::uint32_t fmtSize = 16;
  std::uint16_t format = 1;  // PCM
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 16000;
  std::uint16_t blockAlign = 2;
  std::uint16_t bitsPerSample = 16;
  std::optional<std::uint32_t> dataSize;  // none: the true size
};

std::string wav(const Header& h, const std::string& samples) {
  std::string fmt = le16(h.format) + le16(h.channels) + le32(h.sampleRate) +
                    le32(h.sampleRate * h.blockAlign) + le16(h.blockAlign) + le16(h.bitsPerSample);
  std::string body = "WAVEfmt " + le32(h.fmtSize) + fmt + "data" +
                     le32(h.dataSize.value_or(static_cast<std::uint32_t>(samples.size()))) +
                     samples;
  return "RIFF" + le32(h.riffSize ? h.riffSize : static_cast<std::uint32_t>(body.size())) + body;
}

// Half a second of a quiet tone: audio, but no speech.
std::string tone() {
  std::string samples;
  for (int i = 0; i < 8000; ++i) samples += le16(static_cast<std::uint16_t>((i % 40 - 20) * 50));
  return samples;
}

struct BrokenAudio {
  const char* test;
  std::function<std::string()> bytes;
};

std::ostream& operator<<(std::ostream& out, const BrokenAudio& a) { return out << a.test; }

const BrokenAudio brokenAudio[] = {
    {"RandomBytes", [] { return randomBytes(16384, 7); }},
    {"Empty", [] { return std::string(); }},
    {"Text", [] { return std::string("This is not a recording, only words about one.\n"); }},
    {"RiffHeaderOnly", [] { return std::string("RIFF\x24\x00\x00\x00WAVE", 12); }},
    {"DataLongerThanTheFile", [] { return wav({.dataSize = 0x7fffffff}, tone()); }},
    {"RiffSizeLies", [] { return wav({.riffSize = 0xfffffff0}, tone()); }},
    {"NoChannels", [] { return wav({.channels = 0}, tone()); }},
    {"ThousandsOfChannels", [] { return wav({.channels = 4096, .blockAlign = 8192}, tone()); }},
    {"SampleRateZero", [] { return wav({.sampleRate = 0}, tone()); }},
    {"SampleRateOneHertz", [] { return wav({.sampleRate = 1}, tone()); }},
    {"SampleRateFourBillion", [] { return wav({.sampleRate = 4000000000u}, tone()); }},
    {"NoBitsPerSample", [] { return wav({.bitsPerSample = 0}, tone()); }},
    {"SevenBitsPerSample", [] { return wav({.bitsPerSample = 7}, tone()); }},
    {"BlockAlignZero", [] { return wav({.blockAlign = 0}, tone()); }},
    {"UnknownCodec", [] { return wav({.format = 0x1234}, tone()); }},
    {"FormatChunkOfTwoGigabytes", [] { return wav({.fmtSize = 0x7fffffff}, tone()); }},
    {"HeaderThenRandomBytes", [] { return wav({.dataSize = 16384}, "") + randomBytes(16384, 8); }},
    {"NoSamples", [] { return wav({}, ""); }},
    {"OddNumberOfBytes", [] { return wav({}, tone() + "x"); }},
};

class BrokenAudioFile : public testing::TestWithParam<BrokenAudio> {};

bool sanitizerSpoke(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos ||
         err.find("runtime error") != std::string::npos;
}

TEST_P(BrokenAudioFile, EndsWithOneDocumentOfTheTool) {
  testing_support::Sandbox sandbox;
  sandbox.decide("speech=authorized\n");
  auto path = sandbox.dir.write("recording.wav", GetParam().bytes());
  auto r =
      testing_support::run(SPEECH_BIN, {.args = {"transcribe", path.string(), "--locale", "en-US"},
                                        .env = sandbox.env(),
                                        .timeout = 120s});
  ASSERT_FALSE(r.timedOut) << "still running after the time bound";
  ASSERT_EQ(r.signal, 0) << r.err;
  EXPECT_FALSE(sanitizerSpoke(r.err)) << r.err.substr(0, 4000);
  EXPECT_EQ(r.err, "") << "nothing on standard error";
  ASSERT_TRUE(r.out.ends_with("\n") && r.out.find('\n') == r.out.size() - 1) << r.out;
  auto document = platform::json::read(r.out);
  ASSERT_TRUE(document.has_value()) << r.out;
  if (r.exitCode == 0) {
    // Some decoders make samples of whatever follows a header.
    EXPECT_EQ(document->size(), 1u);
    EXPECT_TRUE((*document)["text"].is_string()) << r.out;
    return;
  }
  EXPECT_EQ(r.exitCode, 3) << r.out;
  const auto& error = (*document)["error"];
  if (error == "no_speech") {
    EXPECT_EQ(document->size(), 1u) << r.out;
  } else {
    EXPECT_EQ(error, "failed") << r.out;
    EXPECT_TRUE((*document)["message"].is_string()) << r.out;
    EXPECT_EQ(document->size(), 2u) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Speech, BrokenAudioFile, testing::ValuesIn(brokenAudio),
                         [](const auto& testCase) { return std::string(testCase.param.test); });

}  // namespace
