#include "platform/speech_recognition/speech_recognizer.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "platform/audio/speech_audio.h"
#include "platform/consent/consent.h"
#include "platform/dispatch/parallel.h"
#include "platform/speech_recognition/decoder.h"
#include "platform/speech_recognition/model_catalog.h"
#include "platform/speech_recognition/pauses.h"

namespace platform::speech_recognition {

struct SpeechRecognizer::Model {
  InstalledModel installed;
  std::mutex mutex;  // guards the members below and every use of the decoder
  bool tried = false;
  std::unique_ptr<Decoder> decoder;
  std::string loadError;

  // The decoder, loading it on first use; call with `mutex` held.
  Decoder* loaded() {
    if (!tried) {
      tried = true;
      auto result = Decoder::load(installed);
      if (result) {
        decoder = std::move(*result);
      } else {
        loadError = result.error();
      }
    }
    return decoder.get();
  }
};

namespace {

// A sentence of the words: its first letter a capital, whatever the script.
std::string sentence(const std::string& words) {
  std::string text;
  std::int32_t at = 0;
  UChar32 first = 0;
  auto length = static_cast<std::int32_t>(words.size());
  U8_NEXT(words.data(), at, length, first);
  if (first >= 0) {
    icu::UnicodeString capital(u_totitle(first));
    capital.toUTF8String(text);
    text.append(words, static_cast<std::size_t>(at));
  } else {
    text = words;
  }
  return text + ".";
}

std::string joined(const std::vector<std::string>& utterances, bool punctuated) {
  std::string text;
  for (const auto& words : utterances) {
    if (!text.empty()) text += ' ';
    text += punctuated ? sentence(words) : words;
  }
  return text;
}

// What one more decoder costs in resident memory, measured with the packaged
// English model (its language model is most of it), with room to spare.
constexpr std::uint64_t bytesPerDecoder = 160ull << 20;

// How many more decoders the free memory holds, keeping half of it for others.
std::size_t decodersMemoryAllows() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:")
      return static_cast<std::size_t>(kilobytes * 1024 / 2 / bytesPerDecoder);
    meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// The pieces that the decoders share are no shorter (see cutsAtPauses): a
// piece costs a decoder's start when it has one of its own.
constexpr std::size_t shortestPieceSamples = 15 * 16000;
// Inside a piece, each stretch between pauses is an utterance of its own,
// joined to the next while shorter than this: a few seconds of speech give
// the means, and a sentence cut in the middle loses words.
constexpr std::size_t shortestUtteranceSamples = 5 * 16000 / 2;

// `samples` cut at `cuts`.
std::vector<std::span<const std::int16_t>> cutAt(std::span<const std::int16_t> samples,
                                                 const std::vector<std::size_t>& cuts) {
  std::vector<std::span<const std::int16_t>> parts;
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    parts.push_back(samples.subspan(start, cut - start));
    start = cut;
  }
  parts.push_back(samples.subspan(start));
  return parts;
}

// The words of a piece, its stretches between pauses decoded one utterance
// each, those without words left out. The piece is a stream of its own: its
// words do not depend on which decoder takes it, and within it the decoder
// follows the noise level from one utterance to the next, which lets it
// leave out more of the silence.
std::expected<std::vector<std::string>, std::string> wordsOf(Decoder& decoder,
                                                             std::span<const std::int16_t> piece) {
  if (auto started = decoder.startStream(); !started) return std::unexpected(started.error());
  auto cuts =
      cutsAtPauses(piece, piece.size() / shortestUtteranceSamples + 1, shortestUtteranceSamples);
  std::vector<std::string> utterances;
  for (auto utterance : cutAt(piece, cuts)) {
    auto words = decoder.utterance(utterance);
    if (!words) return std::unexpected(words.error());
    if (!words->empty()) utterances.push_back(std::move(*words));
  }
  return utterances;
}

// The whole recording at 16 kHz mono.
std::expected<std::vector<std::int16_t>, std::string> allSamples(audio::SpeechAudio& audio) {
  std::vector<std::int16_t> samples;
  while (true) {
    auto block = audio.nextBlock();
    if (!block) return std::unexpected(block.error());
    if (block->empty()) return samples;
    samples.insert(samples.end(), block->begin(), block->end());
  }
}

// The recording cut at the first pause after each 15 seconds, so that the
// words do not depend on how many cores share the pieces.
std::vector<std::span<const std::int16_t>> piecesOf(std::span<const std::int16_t> samples) {
  return cutAt(samples, cutsAtPauses(samples, samples.size() / shortestPieceSamples + 1,
                                     shortestPieceSamples));
}

// Recognises `pieces` on up to `workers` threads, each with a decoder of its
// own (`first` serves one of them), and gives the utterances of all pieces
// in the recording's order.
std::expected<std::vector<std::string>, std::string> parallelUtterances(
    Decoder& first, const InstalledModel& model,
    const std::vector<std::span<const std::int16_t>>& pieces, std::size_t workers) {
  workers = std::min(workers, pieces.size());
  std::vector<std::optional<std::expected<std::vector<std::string>, std::string>>> results(
      pieces.size());
  std::vector<std::unique_ptr<Decoder>> own(workers);
  platform::dispatch::parallelFor(pieces.size(), workers,
                                  [&](std::size_t thread) -> platform::dispatch::IndexWork {
                                    Decoder* decoder = &first;
                                    if (thread > 0) {
                                      // A decoder that does not load leaves its share to the
                                      // others.
                                      auto loaded = Decoder::load(model);
                                      if (!loaded) return nullptr;
                                      own[thread] = std::move(*loaded);
                                      decoder = own[thread].get();
                                    }
                                    // A failure stops the later pieces early.
                                    return [&, decoder](std::size_t i) {
                                      results[i] = wordsOf(*decoder, pieces[i]);
                                      return results[i]->has_value();
                                    };
                                  });

  std::vector<std::string> utterances;
  for (auto& result : results) {
    // Pieces are handed out in order, so one left undone comes after a failed one.
    if (!*result) return std::unexpected(result->error());
    utterances.insert(utterances.end(), (*result)->begin(), (*result)->end());
  }
  return utterances;
}

// The same words as parallelUtterances, piece after piece on one decoder,
// with `progress` called after each piece with the words so far.
std::expected<std::vector<std::string>, std::string> sequentialUtterances(
    Decoder& decoder, const std::vector<std::span<const std::int16_t>>& pieces,
    const std::function<void(const std::vector<std::string>&)>& progress) {
  std::vector<std::string> utterances;
  for (auto piece : pieces) {
    auto words = wordsOf(decoder, piece);
    if (!words) return std::unexpected(words.error());
    utterances.insert(utterances.end(), words->begin(), words->end());
    progress(utterances);
  }
  return utterances;
}

}  // namespace

AuthorizationStatus authorizationStatus() { return consent::speechAuthorizationStatus(); }

void requestAuthorization(std::function<void(AuthorizationStatus status)> handler) {
  consent::requestSpeechAuthorization(std::move(handler));
}

std::optional<SpeechRecognizer> SpeechRecognizer::forLocale(std::string_view identifier) {
  auto installed = modelForLocale(identifier);
  if (!installed) return std::nullopt;
  auto model = std::make_shared<Model>();
  model->installed = *installed;
  return SpeechRecognizer(std::move(model));
}

bool SpeechRecognizer::isAvailable() const {
  auto files = modelFiles(model_->installed);
  return files && !damage(*files);
}

void SpeechRecognizer::recognitionTask(URLRecognitionRequest request, ResultHandler handler) const {
  auto shared = std::make_shared<ResultHandler>(std::move(handler));
  auto task = [model = model_, request = std::move(request), shared] {
    const ResultHandler& report = *shared;
    auto fail = [&](int code, std::string description) {
      RecognitionError error{code, std::move(description)};
      report(nullptr, &error);
    };
    std::unique_lock lock(model->mutex);
    Decoder* decoder = model->loaded();
    if (!decoder) return fail(recognitionFailedCode, model->loadError);
    auto audio = audio::SpeechAudio::open(request.url, request.program);
    if (!audio) return fail(audioUnreadableCode, audio.error());
    auto samples = allSamples(*audio);
    if (!samples) return fail(audioUnreadableCode, samples.error());

    std::expected<std::vector<std::string>, std::string> utterances;
    if (request.shouldReportPartialResults) {
      // Partial results grow from the start of the recording: one decoder
      // takes the pieces in order.
      auto progress = [&](const std::vector<std::string>& sofar) {
        RecognitionResult partial{false, {joined(sofar, request.addsPunctuation)}};
        report(&partial, nullptr);
      };
      utterances = sequentialUtterances(*decoder, piecesOf(*samples), progress);
    } else {
      std::size_t workers = std::min(platform::dispatch::usableCores(), 1 + decodersMemoryAllows());
      utterances = parallelUtterances(*decoder, model->installed, piecesOf(*samples), workers);
    }
    lock.unlock();
    if (!utterances) return fail(recognitionFailedCode, utterances.error());
    if (utterances->empty()) return fail(noSpeechCode, "No speech detected");
    RecognitionResult final{true, {joined(*utterances, request.addsPunctuation)}};
    report(&final, nullptr);
  };
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    RecognitionError error{recognitionFailedCode,
                           std::string("the recognition could not be started: ") + e.what()};
    (*shared)(nullptr, &error);
  }
}

}  // namespace platform::speech_recognition
