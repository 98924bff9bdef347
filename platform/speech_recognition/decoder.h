#pragma once
// One loaded PocketSphinx decoder: a model's acoustic model, language model
// and dictionary, ready to turn 16 kHz speech into words.
//
// Loading writes nothing anywhere: the library's log is switched off for the
// whole process the first time a decoder is loaded, and its error messages are
// kept only to describe a failure. A decoder serves one recognition at a time;
// a caller that shares one across threads takes turns.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

  // The next block of 16 kHz mono samples, empty at the end, or why there is none.
  using BlockSource = std::function<std::expected<std::vector<std::int16_t>, std::string>()>;

  // The words of each utterance of the audio that `nextBlock` delivers, in
  // order, utterances being told apart by the pauses between them; utterances
  // without words are left out. `progress`, when given, is called after each
  // block with the utterances so far, the last one possibly unfinished. Fails
  // with the audio's description when a block cannot be had, or when the
  // library fails.
  std::expected<std::vector<std::string>, DecodeError> utterances(
      const BlockSource& nextBlock,
      const std::function<void(const std::vector<std::string>&)>& progress = {});

 private:
  explicit Decoder(ps_decoder_s* decoder) : decoder_(decoder) {}
  ps_decoder_s* decoder_;
  std::vector<float> initialMeans_;  // the cepstral means of the model, before any audio
  bool broken_ = false;              // a fatal error of the library left it unusable
};

}  // namespace platform::speech_recognition
