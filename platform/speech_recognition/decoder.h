#pragma once
// One loaded PocketSphinx decoder: a model's acoustic model, language model
// and dictionary, ready to turn 16 kHz speech into words.
//
// Loading writes nothing anywhere: the library's log is switched off for the
// whole process the first time a decoder is loaded, and its error messages are
// kept only to describe a failure. A decoder serves one recognition at a time;
// a caller that shares one across threads takes turns.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/speech_audio.h"
#include "platform/speech_recognition/model_catalog.h"

struct ps_decoder_s;

namespace platform::speech_recognition {

struct DecodeError {
  enum class Source { audio, library };
  Source source;
  std::string description;
};

class Decoder {
 public:
  // Loads the model; fails with a description naming the model's directory
  // and the library's reason.
  static std::expected<std::unique_ptr<Decoder>, std::string> load(const InstalledModel& model);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The words of each utterance of `audio`, in order, utterances being told
  // apart by the pauses between them; utterances without words are left out.
  // `progress`, when given, is called after each block of audio with the
  // utterances so far, the last one possibly unfinished. Fails with the audio's
  // description when the audio cannot be decoded, or when the library fails.
  std::expected<std::vector<std::string>, DecodeError> utterances(
      audio::SpeechAudio& audio,
      const std::function<void(const std::vector<std::string>&)>& progress = {});

 private:
  explicit Decoder(ps_decoder_s* decoder) : decoder_(decoder) {}
  ps_decoder_s* decoder_;
  std::vector<float> initialMeans_;  // the cepstral means of the model, before any audio
  bool broken_ = false;              // a fatal error of the library left it unusable
};

}  // namespace platform::speech_recognition
