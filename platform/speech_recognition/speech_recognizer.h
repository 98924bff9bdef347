#pragma once
// Speech recognition on this machine with PocketSphinx, shaped like the
// platform's recognizer: the user's permission, a recognizer per locale, and
// file recognition tasks that report through a handler.
//
// Recognition never leaves the device. A recognizer exists for a locale whose
// language and region have an installed model (see model_catalog.h: en-US,
// en_US, en and en-GB find the packaged en-us model); it is available when
// that model's files are all there and whole. The model is loaded only to
// recognise.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/consent/consent.h"

namespace platform::speech_recognition {

// The user's permission for speech recognition. Never shows a dialog.
using AuthorizationStatus = consent::SpeechStatus;
AuthorizationStatus authorizationStatus();

// Asks the user when nothing is decided yet (see platform/consent/consent.h),
// then calls `handler` once with the status afterwards.
void requestAuthorization(std::function<void(AuthorizationStatus status)> handler);

// What a recognition of a file is to do. The defaults are the platform's.
struct URLRecognitionRequest {
  std::filesystem::path url;                 // relative paths are taken from the working directory
  bool requiresOnDeviceRecognition = false;  // always met: nothing is sent anywhere
  bool shouldReportPartialResults = true;    // non-final results after each piece of audio
  bool addsPunctuation = false;  // each utterance becomes a sentence: capital letter, full stop
  std::string program;  // the program asking, whose name the audio's temporary copy carries
};

struct Transcription {
  std::string formattedString;  // the utterances, separated by single spaces
};

struct RecognitionResult {
  bool isFinal = false;
  Transcription bestTranscription;
};

struct RecognitionError {
  int code = 0;
  std::string localizedDescription;
};

// The codes of RecognitionError.
inline constexpr int recognitionFailedCode = 1101;  // the model or the library failed
inline constexpr int audioUnreadableCode = 1107;    // the file cannot be opened or decoded
inline constexpr int noSpeechCode = 1110;           // no words were recognised

// Called with a result, an error, or (never here) neither; the pointers are
// valid only during the call.
using ResultHandler =
    std::function<void(const RecognitionResult* result, const RecognitionError* error)>;

class SpeechRecognizer {
 public:
  // The recognizer for a locale identifier, or none when no model for its
  // language and region is installed.
  static std::optional<SpeechRecognizer> forLocale(std::string_view identifier);

  // True when the model's files are present, readable and whole (see
  // damage() in model_catalog.h). Nothing is loaded: a model that passes and
  // still fails to load fails each recognition instead.
  bool isAvailable() const;

  // True for every installed model.
  bool supportsOnDeviceRecognition() const { return true; }

  // Starts recognising the whole file on a worker thread of its own and
  // returns at once. The handler runs on that thread: zero or more non-final
  // results when asked for, then exactly one final result or one error, and
  // nothing after. A file that does not exist or cannot be decoded is an error
  // with audioUnreadableCode naming the file and the reason; audio in which no
  // word is recognised is an error with noSpeechCode. The task cannot be
  // cancelled; it keeps what it needs alive until it ends.
  //
  // The recording is read whole and cut in the middle of pauses, at the
  // first one after each 15 seconds; inside a piece, each stretch between
  // pauses (of at least 2.5 seconds) is decoded as one utterance, its
  // features and their means computed over all of it.
  // Without partial results the pieces are recognised at once on the
  // processors this process may use, each with a decoder of its own, as many
  // as the free memory holds; with them, one after another, a partial result
  // after each. Either way the texts are the same, joined in the recording's
  // order.
  void recognitionTask(URLRecognitionRequest request, ResultHandler handler) const;

 private:
  struct Model;
  explicit SpeechRecognizer(std::shared_ptr<Model> model) : model_(std::move(model)) {}
  std::shared_ptr<Model> model_;
};

}  // namespace platform::speech_recognition
