#pragma once
// The "transcribe" command: the speech of an audio file as text, recognised
// on the device only.

#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/speech_recognition/speech_recognizer.h"
#include "speech/commands.h"

namespace speech {

// What the recognition handler records for the main thread. At most one of
// `transcript` and `error` is set, together with `finished`.
struct RecognitionOutcome {
  std::optional<std::string> transcript;
  std::optional<platform::speech_recognition::RecognitionError> error;
  std::atomic<bool> finished{false};
};

// The recognition handler: once finished it ignores every call; an error is
// recorded and finishes; a final result records its best transcription and
// finishes; anything else is ignored. Finishing sets `finished`, then calls `done`.
void recordRecognition(RecognitionOutcome& outcome,
                       const platform::speech_recognition::RecognitionResult* result,
                       const platform::speech_recognition::RecognitionError* error,
                       const std::function<void()>& done);

// The document for what was recorded: {"text": transcript} untrimmed, exit 0,
// when the transcript holds more than white space; {"error":"no_speech"}, exit
// 3, for an error with code 1110; {"error":"failed","message":description},
// exit 3, for any other error; {"error":"failed","message":"no result"}, exit
// 3, for a blank transcript.
Outcome transcriptOutcome(const RecognitionOutcome& outcome);

// Checks, in this order: a path after the command ({"error":"failed",
// "message":"no file"}, exit 2), the permission ({"error":"not_authorized"},
// exit 3; nothing is asked), a recognizer for `locale` that is available
// ({"error":"unavailable"}, exit 3) and works on the device
// ({"error":"no_on_device"}, exit 3). Then recognises the file named by the
// second argument, as given, and waits for the outcome without a time limit.
Outcome transcribe(std::span<const std::string> arguments, const std::string& locale);

}  // namespace speech
