#include "platform/speech_recognition/decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "platform/text.h"
namespace platform::speech_recognition {
namespace {

// The library's last error message on this thread: its log goes nowhere else.
thread_local std::string lastLibraryError;

// The library ends the process on a fatal error (a damaged model file, say)
// right after reporting it. While a call runs under survivesFatal(), the
// report jumps back out of the library instead, which leaves the decoder
// unusable and its memory lost, but the process alive to say what happened.
thread_local std::jmp_buf* fatalEscape = nullptr;

// Runs `call`, which must hold only trivially destructible objects since a
// fatal error skips its frame. False when the library reported a fatal error.
template <typename Call>
bool survivesFatal(Call&& call) {
  std::jmp_buf escape;
  std::jmp_buf* outer = fatalEscape;
  if (setjmp(escape) != 0) {
    fatalEscape = outer;
    return false;
  }
  fatalEscape = &escape;
  call();
  fatalEscape = outer;
  return true;
}

void keepErrors(void*, err_lvl_t level, const char* format, ...) {
  if (level != ERR_ERROR && level != ERR_FATAL) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::string_view text = message;
  // Messages come as: ERROR: "acmod.c", line 79: Folder ... does not contain ...
  if (auto line = text.find("\", line "); line != std::string_view::npos) {
    if (auto colon = text.find(": ", line); colon != std::string_view::npos) {
      text.remove_prefix(colon + 2);
    }
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (!text.empty()) lastLibraryError = text;
  if (level == ERR_FATAL && fatalEscape) std::longjmp(*fatalEscape, 1);
}

void silenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    err_set_logfp(nullptr);
    err_set_callback(keepErrors, nullptr);
  });
}

// The weights of the language model against the acoustic model in the
// library's three passes (its own defaults are 6.5, 8.5 and 9.5), chosen by
// the word error rate of whole-utterance decoding on read speech, prompts and
// telephone recordings, 16 and 8 kHz: lower in every pass, most of all in the
// last two, gave as few errors as the defaults or fewer on every one of them
// (a third fewer on the LibriVox clips). A last pass at 9 or more loses words
// of read speech, at 8 words of prompts; a first pass below 6 costs a fifth
// more time for a word or two. Noise removal stays on: without it the
// telephone recordings gained a little and the 16 kHz ones lost more.
constexpr const char* firstPassWeight = "6";
constexpr const char* flatPassWeight = "7";
constexpr const char* bestPathWeight = "8.5";
// Those weights keep more words alive in the first pass, a tenth more work.
// A narrower beam for words' ends and a cap on the models searched per frame
// (the library's are 7e-29 and 30,000) take that back, and more, without a
// word lost on any of the same recordings.
constexpr const char* wordBeam = "1e-25";
constexpr const char* mostModelsPerFrame = "10000";

static_assert(std::is_same_v<mfcc_t, float>, "the cepstral means are kept as floats");

}  // namespace

std::expected<std::unique_ptr<Decoder>, std::string> Decoder::load(const InstalledModel& model) {
  silenceLibraryLog();
  auto files = modelFiles(model);
  if (!files) return std::unexpected(files.error());
  if (auto why = damage(*files)) {
    return std::unexpected("the speech model in " +
                           platform::text::validText(model.directory.string()) +
                           " could not be loaded: " + *why);
  }
  lastLibraryError.clear();
  const char* acousticModel = files->acousticModel.c_str();
  const char* languageModel = files->languageModel.c_str();
  const char* dictionary = files->dictionary.c_str();
  ps_decoder_t* decoder = nullptr;
  bool survived = survivesFatal([&] {
    cmd_ln_t* config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticModel, "-lm", languageModel, "-dict",
                    dictionary, "-lw", firstPassWeight, "-fwdflatlw", flatPassWeight, "-bestpathlw",
                    bestPathWeight, "-wbeam", wordBeam, "-maxhmmpf", mostModelsPerFrame, nullptr);
    decoder = config ? ps_init(config) : nullptr;
    // The decoder holds its own reference to the configuration.
    if (config) cmd_ln_free_r(config);
  });
  if (!survived || !decoder) {
    return std::unexpected(
        "the speech model in " + platform::text::validText(model.directory.string()) +
        " could not be loaded: " + (lastLibraryError.empty() ? "unknown error" : lastLibraryError));
  }
  auto loaded = std::unique_ptr<Decoder>(new Decoder(decoder));
  // The cepstral means adapt to each recording; their starting values are kept
  // so that every recognition starts from them, as a fresh process would.
  const cmn_t* means = ps_get_feat(decoder)->cmn_struct;
  if (means) loaded->initialMeans_.assign(means->cmn_mean, means->cmn_mean + means->veclen);
  return loaded;
}

Decoder::~Decoder() {
  // After a fatal error the library's state is not to be trusted, not even to free it.
  if (!broken_) ps_free(decoder_);
}

namespace {

std::string failed(std::string_view step) {
  return "speech recognition failed while " + std::string(step) +
         (lastLibraryError.empty() ? "" : ": " + lastLibraryError);
}

}  // namespace

template <typename Call>
bool Decoder::step(Call&& call) {
  int status = 0;
  if (!survivesFatal([&] { status = call(); })) {
    broken_ = true;
    return false;
  }
  return status >= 0;
}

std::expected<void, std::string> Decoder::startStream() {
  if (broken_) return std::unexpected(failed("starting"));
  lastLibraryError.clear();
  if (cmn_t* means = ps_get_feat(decoder_)->cmn_struct; means && !initialMeans_.empty()) {
    cmn_live_set(means, initialMeans_.data());
  }
  if (!step([&] { return ps_start_stream(decoder_); })) return std::unexpected(failed("starting"));
  return {};
}

std::expected<std::string, std::string> Decoder::utterance(std::span<const std::int16_t> samples) {
  if (broken_) return std::unexpected(failed("starting"));
  lastLibraryError.clear();
  ps_decoder_t* decoder = decoder_;
  if (!step([&] { return ps_start_utt(decoder); })) return std::unexpected(failed("starting"));
  // All samples in one call, marked as the whole utterance: the features,
  // and their means, are computed over all of it before the search starts.
  const std::int16_t* data = samples.data();
  std::size_t count = samples.size();
  if (!step([&] { return ps_process_raw(decoder, data, count, FALSE, TRUE); })) {
    if (!broken_) step([&] { return ps_end_utt(decoder); });
    return std::unexpected(failed("decoding"));
  }
  const char* hypothesis = nullptr;
  if (!step([&] {
        int ended = ps_end_utt(decoder);
        hypothesis = ps_get_hyp(decoder, nullptr);
        return ended;
      })) {
    return std::unexpected(failed("finishing"));
  }
  return std::string(hypothesis ? hypothesis : "");
}

std::optional<std::string> Decoder::setting(const char* name) const {
  const arg_t* definition = ps_args();
  while (definition->name && std::string_view(definition->name) != name) ++definition;
  if (!definition->name) return std::nullopt;
  cmd_ln_t* config = ps_get_config(decoder_);
  if (definition->type & ARG_STRING) {
    const char* value = cmd_ln_str_r(config, name);
    return std::string(value ? value : "");
  }
  if (definition->type & ARG_FLOATING) {
    char value[32];
    std::snprintf(value, sizeof value, "%g", cmd_ln_float_r(config, name));
    return value;
  }
  if (definition->type & ARG_BOOLEAN) return cmd_ln_boolean_r(config, name) ? "yes" : "no";
  if (definition->type & ARG_INTEGER) return std::to_string(cmd_ln_int_r(config, name));
  return std::nullopt;
}

}  // namespace platform::speech_recognition
