#include "platform/speech_recognition/speech_recognizer.h"

#include <cctype>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/audio/speech_audio.h"
#include "platform/consent/consent.h"
#include "platform/speech_recognition/decoder.h"
#include "platform/speech_recognition/model_catalog.h"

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

std::string sentence(std::string words) {
  if (!words.empty())
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
  return words + ".";
}

std::string joined(const std::vector<std::string>& utterances, bool punctuated) {
  std::string text;
  for (const auto& words : utterances) {
    if (!text.empty()) text += ' ';
    text += punctuated ? sentence(words) : words;
  }
  return text;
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
  std::lock_guard lock(model_->mutex);
  return model_->loaded() != nullptr;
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
    auto audio = audio::SpeechAudio::open(request.url);
    if (!audio) return fail(audioUnreadableCode, audio.error());

    std::function<void(const std::vector<std::string>&)> progress;
    if (request.shouldReportPartialResults) {
      progress = [&](const std::vector<std::string>& sofar) {
        RecognitionResult partial{false, {joined(sofar, request.addsPunctuation)}};
        report(&partial, nullptr);
      };
    }
    auto utterances = decoder->utterances(*audio, progress);
    lock.unlock();
    if (!utterances) {
      bool audioFault = utterances.error().source == DecodeError::Source::audio;
      return fail(audioFault ? audioUnreadableCode : recognitionFailedCode,
                  utterances.error().description);
    }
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
