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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/speech_recognition/model_catalog.h"

struct ps_decoder_s;

namespace platform::speech_recognition {

class Decoder {
 public:
  // Loads the model; fails with a description naming the model's directory
  // and the library's reason.
  static std::expected<std::unique_ptr<Decoder>, std::string> load(const InstalledModel& model);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Forgets what the audio so far taught the decoder, as for a new
  // recording: the noise level that its detection of silence follows, and
  // the means. What follows gives the same words whatever came before.
  std::expected<void, std::string> startStream();

  // The words of `samples` (16 kHz mono), decoded as one utterance: the
  // cepstral means come from the whole of it, as the acoustic model was
  // trained (its feat.params asks for batch means). The noise level carries
  // over from the utterances before it since startStream(). Empty when no
  // word is recognised. Fails with a description when the library fails.
  std::expected<std::string, std::string> utterance(std::span<const std::int16_t> samples);

  // The value the decoder runs with for a setting of the library ("-cmn",
  // "-lw"...), after the model's own feat.params has had its say, or none for
  // a setting the library does not know.
  std::optional<std::string> setting(const char* name) const;

 private:
  explicit Decoder(ps_decoder_s* decoder) : decoder_(decoder) {}
  // Runs a call into the library that returns a status, so that a fatal
  // error there marks the decoder broken; false on that or a negative status.
  template <typename Call>
  bool step(Call&& call);
  ps_decoder_s* decoder_;
  std::vector<float> initialMeans_;  // the cepstral means of the model, before any audio
  bool broken_ = false;              // a fatal error of the library left it unusable
};

}  // namespace platform::speech_recognition
