#pragma once
// The on-device language model's session, played by a local chat-completions
// engine (llama.cpp's server, Ollama, LM Studio and the like) over loopback
// HTTP.
//
// A session holds its instructions and asks the engine one streamed request
// per answer: the instructions as a system message (none when there are
// none), the prompt as a user message, the temperature only when one is
// given, no token limit. Each streamed delta is added to the text so far and
// makes a snapshot at once: the whole text so far, which may end inside a
// user-perceived character that the next delta completes. Nothing is held
// back, so every piece reaches the caller the moment the engine sends it,
// however the deltas are split and however their bytes arrive.
//
// Engine failures come back as GenerationError values, told apart by case.
// A stream that breaks off, carries an error or a malformed event, or ends
// with neither a finish reason nor "data: [DONE]" is a failure: a cut-off
// answer is never reported as complete. The finish reason "length" is no
// failure: the engine ran out of room while writing (its context slot, or a
// token cap its owner set), and what it wrote is the answer, which says so.
// Failures that have nothing to do with generation come back as
// PlatformError.
//
// A session may be used from one thread at a time; sessions on different
// threads are independent.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/model_engine/engine.h"

namespace platform::language_model {

struct GenerationOptions {
  std::optional<double> temperature;  // passed unchanged; absent: the engine's own default
};

struct GenerationError {
  enum class Case {
    exceededContextWindowSize,
    assetsUnavailable,
    guardrailViolation,
    unsupportedLanguageOrLocale,
    rateLimited,
    concurrentRequests,
    other,
  };
  Case kind;
  std::string description;  // names what happened, for any case
};

struct PlatformError {
  std::string description;
};

using StreamError = std::variant<GenerationError, PlatformError>;

// What a caller may add to a streamed answer; all optional.
struct StreamHooks {
  // Closes the engine's transfer as soon as it is stopped, from any thread;
  // the answer then fails, and nothing read after the stop is handed over.
  model_engine::TransferStop* stop = nullptr;
  // Called once the snapshots of the bytes of one read have all been handed
  // over, before the next read, so that what one read brought may be passed
  // on at once.
  std::function<void()> afterRead;
  // Called once the request has gone to the engine (only with `stop`), so
  // that other work may overlap with the engine's.
  std::function<void()> requestSent;
};

// How a complete answer ended.
enum class FinishReason {
  stop,    // the model ended it, or the engine named any reason but "length"
  length,  // the engine ran out of room while writing: the text is all there is
};

class LanguageModelSession {
 public:
  // Talks to `engine` (requests go to <baseUrl>/chat/completions).
  // `instructions` absent: the engine is sent no system message.
  LanguageModelSession(model_engine::Engine engine, std::optional<std::string> instructions);

  // Streams the answer to `prompt`, calling `onSnapshot` with the whole text
  // so far after every delta that adds to it, each snapshot the one before
  // with the delta appended, in order, on the calling thread; the next bytes
  // are not read before it returns. Blocks until the engine ends the answer.
  // When it fails, the deltas of events before the failure are handed over
  // (snapshots already delivered stay delivered) and nothing after it is.
  std::expected<FinishReason, StreamError> streamResponse(
      std::string_view prompt, const GenerationOptions& options,
      const std::function<void(const std::string& snapshot)>& onSnapshot,
      const StreamHooks& hooks = {});

 private:
  model_engine::Engine engine_;
  std::optional<std::string> instructions_;
};

}  // namespace platform::language_model
