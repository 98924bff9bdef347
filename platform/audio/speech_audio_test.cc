/*
 * Checks SpeechAudio end to end with real sound files: a computed tone is written through
 * libsndfile into a temporary directory, opened, read block by block until it is used up, and
 * compared with the numbers it came from. The tone reaches half of full scale, so the expected
 * 16-bit samples are its values times 32767. Two further tests open a pipe, watching the temporary
 * directory meanwhile, and paths that hold no readable sound, whose error texts must match
 * exactly.
 */
#include "platform/audio/speech_audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <numbers>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::audio::SpeechAudio;

// Writes `frames` (interleaved) as a sound file of the given format.
void writeSound(const std::filesystem::path& path, int rate, int channels, int format,
                const std::vector<float>& frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  // ASSERT_NE needs a function that returns void, and on failure it leaves this helper, not the
  // test that called it.
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The count is in frames, one sample per channel: 0.8 seconds of 44.1 kHz stereo are 70560
  // floats but 35280 frames.
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size()) / channels);
  sf_close(file);
}

std::vector<float> tone(int rate, double seconds, double hertz) {
  std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hertz * i / rate));
  }
  return samples;
}

std::vector<std::int16_t> readAll(SpeechAudio& audio) {
  std::vector<std::int16_t> all;
  while (true) {
    auto block = audio.nextBlock();
    // The message is evaluated only when the check fails, so error() is not called on a block that
    // holds samples. The next line ends the loop, before a failed block could be dereferenced.
    EXPECT_TRUE(block) << block.error();
    if (!block || block->empty()) return all;
    all.insert(all.end(), block->begin(), block->end());
  }
}

TEST(SpeechAudio, PassesSixteenKilohertzMonoThroughUnchanged) {
  testing_support::TempDir dir;
  std::vector<float> samples = tone(16000, 1.3, 440);
  auto path = dir.path() / "a.wav";
  writeSound(path, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
  auto audio = SpeechAudio::open(path);
  ASSERT_TRUE(audio) << audio.error();
  auto got = readAll(*audio);
  ASSERT_EQ(got.size(), samples.size());
  // At 16 kHz the 440 Hz tone repeats every 400 samples; 997 shares no factor with 400, so each
  // check lands on another phase.
  for (std::size_t i = 0; i < got.size(); i += 997) {
    EXPECT_NEAR(got[i], samples[i] * 32767, 1.0) << i;
  }
}

TEST(SpeechAudio, ConvertsRateAndChannels) {
  struct Case {
    const char* note;
    int rate;
    int channels;
    int format;
  };
  const Case cases[] = {
      {"CD audio in stereo", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"telephone rate", 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"FLAC at 48 kHz", 48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"floating-point samples at 16 kHz in stereo", 16000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    // 0.8 seconds of a tone in the left channel and its opposite in the right:
    // mixed down they cancel, so only the length shows, and silence.
    std::vector<float> mono = tone(c.rate, 0.8, 300), frames;
    for (float v : mono) {
      frames.push_back(v);
      if (c.channels == 2) frames.push_back(-v);
    }
    // WAV and FLAC get the same name, so the format has to be found from the contents.
    auto path = dir.path() / "a.snd";
    writeSound(path, c.rate, c.channels, c.format, frames);
    auto audio = SpeechAudio::open(path);
    ASSERT_TRUE(audio) << c.note << ": " << audio.error();
    auto got = readAll(*audio);
    // 12800 samples are expected; the 16 of leeway are one millisecond, for what rate conversion
    // adds or drops at the ends.
    EXPECT_NEAR(static_cast<double>(got.size()), 0.8 * 16000, 16) << c.note;
    int peak = 0;
    for (auto v : got) peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (c.channels == 2) {
      EXPECT_LE(peak, 1) << c.note;
    } else {
      // 300 Hz is far below half of every rate used here, so the tone keeps its height: 16383.5,
      // give or take 655.
      EXPECT_NEAR(peak, 0.5 * 32767, 0.02 * 32767) << c.note;
    }
  }
}

TEST(SpeechAudio, ReadsAPipeThroughACopyNamedAfterTheProgramAndGoneAtOnce) {
  testing_support::TempDir dir;
  std::vector<float> samples = tone(16000, 0.5, 440);
  auto path = dir.path() / "a.wav";
  writeSound(path, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples);
  auto bytes = platform::files::readWholeFile(path);
  ASSERT_TRUE(bytes);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Half a second of 16-bit audio fits in the pipe: no writer thread is needed.
  ASSERT_EQ(::write(ends[1], bytes->data(), bytes->size()), static_cast<ssize_t>(bytes->size()));
  ::close(ends[1]);

  // The copy goes where temporary files go; its creation and removal are
  // queued as events by the time open() returns.
  std::string temporary = platform::environment::nonEmptyVariable("TMPDIR").value_or("/tmp");
  // Non-blocking, so that the read loop below ends with an error once the queue is drained instead
  // of waiting for more events.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch has to stand before open() is called: inotify reports nothing that happened earlier.
  ASSERT_GE(::inotify_add_watch(watch, temporary.c_str(), IN_CREATE | IN_DELETE), 0);
  // The process ID keeps other files in the shared temporary directory, those of a parallel run
  // included, out of the counts.
  const std::string program = "speech-audio-test-" + std::to_string(::getpid());
  auto audio = SpeechAudio::open("/proc/self/fd/" + std::to_string(ends[0]), program);
  ::close(ends[0]);

  std::vector<std::string> created, deleted;
  // Events are read in place through a cast, so the buffer needs their alignment.
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      std::string name = event->len ? event->name : "";
      if (name.starts_with(program))
        ((event->mask & IN_CREATE) ? created : deleted).push_back(name);
      // Events vary in length: `len` counts the name with its padding, and is 0 when there is
      // none.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_EQ(created.size(), 1u);
  // The 7 are the hyphen and six characters that make the name unique.
  EXPECT_EQ(created[0].size(), program.size() + 7) << created[0];
  EXPECT_EQ(created[0].substr(0, program.size() + 1), program + "-");
  EXPECT_EQ(deleted, created);

  ASSERT_TRUE(audio) << audio.error();
  auto got = readAll(*audio);
  ASSERT_EQ(got.size(), samples.size());
  for (std::size_t i = 0; i < got.size(); i += 997) {
    EXPECT_NEAR(got[i], samples[i] * 32767, 1.0) << i;
  }
}

TEST(SpeechAudio, NamesTheFileAndTheReasonWhenItCannotBeRead) {
  testing_support::TempDir dir;
  auto text = dir.write("notes.wav", "These are words, not sounds, whatever the name says.\n");
  auto empty = dir.write("empty.wav", "");
  struct Case {
    std::filesystem::path path;
    std::string expected;
  };
  const Case cases[] = {
      {dir.path() / "missing.wav", "cannot be opened: No such file or directory"},
      {dir.path(), "cannot be opened: Is a directory"},
      {text, "cannot be decoded: Format not recognised"},
      {empty, "cannot be decoded: Format not recognised"},
  };
  for (const auto& c : cases) {
    auto audio = SpeechAudio::open(c.path);
    // Stops here if the file opened after all, since error() may only be called on a failure.
    ASSERT_FALSE(audio) << c.path;
    EXPECT_EQ(audio.error(), "The audio file \"" + c.path.string() + "\" " + c.expected);
  }
}

}  // namespace
