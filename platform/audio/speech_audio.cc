#include "platform/audio/speech_audio.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/environment.h"
#include "platform/text.h"
namespace platform::audio {
namespace {

// About a quarter of a second at common rates: small enough to stream, large
// enough that the per-call costs of the libraries do not show.
constexpr sf_count_t framesPerRead = 4096;

std::string describe(const std::filesystem::path& path, std::string_view what,
                     std::string_view reason) {
  return "The audio file \"" + platform::text::validText(path.string()) + "\" " +
         std::string(what) + ": " + std::string(reason);
}

// Below this rate a recording cannot carry the sounds that tell words apart,
// and converting it up would only take long.
constexpr int lowestSpeechRate = 2000;

// libsndfile ends its messages with a full stop; ours carry none.
std::string withoutFullStop(std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

// A temporary file's name as mkostemp wants it: `program` and a hyphen, then
// the six characters it chooses.
std::string temporaryPattern(std::string_view program) {
  std::string pattern(program);
  if (!pattern.empty()) pattern += '-';
  return pattern + "XXXXXX";
}

// A descriptor of a seekable copy of what `fd` delivers, which it closes:
// some decoders (FLAC) go back and forth in a file, and one (MP3) misreads a
// stream it cannot seek. The copy is an unnamed temporary file.
std::expected<int, std::string> seekable(int fd, std::string_view program) {
  if (::lseek(fd, 0, SEEK_CUR) >= 0) return fd;
  auto fail = [&](int error) {
    ::close(fd);
    return std::unexpected(std::strerror(error));
  };
  std::string name = platform::environment::nonEmptyVariable("TMPDIR").value_or("/tmp") + "/" +
                     temporaryPattern(program);
  int copy = ::mkostemp(name.data(), O_CLOEXEC);
  if (copy < 0) return fail(errno);
  ::unlink(name.c_str());
  char buffer[1 << 16];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(copy);
      return fail(error);
    }
    if (got == 0) break;
    for (ssize_t written = 0; written < got;) {
      ssize_t put = ::write(copy, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        int error = errno;
        ::close(copy);
        return fail(error);
      }
      written += put;
    }
  }
  ::close(fd);
  ::lseek(copy, 0, SEEK_SET);
  return copy;
}

}  // namespace

struct SpeechAudio::State {
  std::filesystem::path path;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  SRC_STATE* resampler = nullptr;  // none when the file is at 16 kHz already
  double ratio = 1.0;
  bool passThrough = false;  // 16 kHz mono: the samples are read as they are
  bool inputDone = false;
  bool outputDone = false;
  bool decodedSome = false;   // a fault after this point ends the audio instead
  std::vector<float> frames;  // interleaved, as read
  std::vector<float> mono;
  std::vector<float> resampled;

  ~State() {
    if (resampler) src_delete(resampler);
    if (file) sf_close(file);
  }
};

SpeechAudio::SpeechAudio(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpeechAudio::SpeechAudio(SpeechAudio&&) noexcept = default;
SpeechAudio& SpeechAudio::operator=(SpeechAudio&&) noexcept = default;
SpeechAudio::~SpeechAudio() = default;

std::expected<SpeechAudio, std::string> SpeechAudio::open(const std::filesystem::path& path,
                                                          std::string_view program) {
  auto state = std::make_unique<State>();
  state->path = path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(describe(path, "cannot be opened", std::strerror(errno)));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(describe(path, "cannot be opened", std::strerror(EISDIR)));
  }
  auto readable = seekable(fd, program);
  if (!readable) return std::unexpected(describe(path, "cannot be read", readable.error()));
  fd = *readable;
  state->file = sf_open_fd(fd, SFM_READ, &state->info, /*close_desc=*/SF_TRUE);
  if (!state->file) {
    // libsndfile closes the descriptor itself only on success.
    ::close(fd);
    return std::unexpected(
        describe(path, "cannot be decoded", withoutFullStop(sf_strerror(nullptr))));
  }
  if (state->info.channels < 1 || state->info.samplerate < 1) {
    return std::unexpected(describe(path, "cannot be decoded", "it holds no audio channel"));
  }
  if (state->info.samplerate < lowestSpeechRate) {
    return std::unexpected(describe(path, "cannot be used",
                                    "its sample rate of " + std::to_string(state->info.samplerate) +
                                        " Hz is too low for speech (at least " +
                                        std::to_string(lowestSpeechRate) + " Hz)"));
  }
  int subtype = state->info.format & SF_FORMAT_SUBMASK;
  state->passThrough = state->info.samplerate == speechSampleRate && state->info.channels == 1 &&
                       subtype == SF_FORMAT_PCM_16;
  if (state->info.samplerate != speechSampleRate) {
    int error = 0;
    state->resampler = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!state->resampler) {
      return std::unexpected(describe(path, "cannot be converted", src_strerror(error)));
    }
    state->ratio = static_cast<double>(speechSampleRate) / state->info.samplerate;
  }
  return SpeechAudio(std::move(state));
}

std::expected<std::vector<std::int16_t>, std::string> SpeechAudio::nextBlock() {
  State& s = *state_;
  std::vector<std::int16_t> out;
  // A file cut short or damaged part-way (a download that stopped, a full
  // disk) still holds what came before: that much is kept, and the audio ends
  // there. Only a file of which nothing decodes is a failure.
  auto readFailed = [&](sf_count_t got, sf_count_t wanted) {
    return got < 0 || (got < wanted && sf_error(s.file) != SF_ERR_NO_ERROR);
  };
  auto readFailure = [&]() -> std::unexpected<std::string> {
    return std::unexpected(
        describe(s.path, "cannot be decoded", withoutFullStop(sf_strerror(s.file))));
  };
  while (out.empty() && !s.outputDone) {
    if (s.passThrough) {
      out.resize(framesPerRead);
      sf_count_t got = sf_readf_short(s.file, out.data(), framesPerRead);
      if (readFailed(got, framesPerRead)) {
        if (!s.decodedSome && got <= 0) return readFailure();
        got = std::max<sf_count_t>(got, 0);
        s.outputDone = true;
      }
      out.resize(static_cast<std::size_t>(got));
      if (got == 0) s.outputDone = true;
      if (got > 0) s.decodedSome = true;
      continue;
    }

    std::size_t channels = static_cast<std::size_t>(s.info.channels);
    s.mono.clear();
    if (!s.inputDone) {
      s.frames.resize(framesPerRead * channels);
      sf_count_t got = sf_readf_float(s.file, s.frames.data(), framesPerRead);
      if (readFailed(got, framesPerRead)) {
        if (!s.decodedSome && got <= 0) return readFailure();
        got = std::max<sf_count_t>(got, 0);
        s.inputDone = true;
      }
      if (got == 0) s.inputDone = true;
      if (got > 0) s.decodedSome = true;
      s.mono.resize(static_cast<std::size_t>(got));
      for (std::size_t i = 0; i < s.mono.size(); ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += s.frames[i * channels + c];
        s.mono[i] = sum / static_cast<float>(channels);
      }
    }

    const std::vector<float>* samples = &s.mono;
    if (s.resampler) {
      s.resampled.clear();
      std::size_t consumed = 0;
      // Called until the input is taken, and at the end until the converter is drained.
      while (true) {
        float buffer[framesPerRead * 2];
        SRC_DATA data{};
        data.data_in = s.mono.data() + consumed;
        data.input_frames = static_cast<long>(s.mono.size() - consumed);
        data.data_out = buffer;
        data.output_frames = static_cast<long>(std::size(buffer));
        data.end_of_input = s.inputDone ? 1 : 0;
        data.src_ratio = s.ratio;
        if (int error = src_process(s.resampler, &data); error != 0) {
          return std::unexpected(describe(s.path, "cannot be converted", src_strerror(error)));
        }
        consumed += static_cast<std::size_t>(data.input_frames_used);
        s.resampled.insert(s.resampled.end(), buffer, buffer + data.output_frames_gen);
        if (consumed < s.mono.size()) continue;
        if (s.inputDone && data.output_frames_gen > 0) continue;
        break;
      }
      samples = &s.resampled;
    }
    if (s.inputDone && (!s.resampler || samples->empty())) s.outputDone = true;
    out.resize(samples->size());
    src_float_to_short_array(samples->data(), out.data(), static_cast<int>(samples->size()));
  }
  return out;
}

}  // namespace platform::audio
