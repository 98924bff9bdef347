#pragma once
// The on-device language model's session, played by a local chat-completions
// engine (llama.cpp's server, Ollama, LM Studio and the like) over loopback
// HTTP.
//
// A session holds its instructions and asks the engine one streamed request
// per answer: the instructions as a system message (none when there are
// none), the prompt as a user message, the temperature only when one is
// given, no token limit. Each streamed delta is added to the text so far. A
// snapshot is the text so far up to its last character, which later text may
// still extend; the end of the answer releases it. One snapshot covers all
// that one read of the engine's bytes added: an engine that sends a token at
// a time gives a snapshot per delta, while the deltas of one that outpaces
// the reader are joined rather than queued. So the snapshots depend on
// timing, but never the text: it is the same however the deltas are split
// and however the bytes arrive.
//
// Engine failures come back as GenerationError values, told apart by case.
// A stream that breaks off, carries an error or a malformed event, or ends
// with neither a finish reason nor "data: [DONE]" is a failure: a cut-off
// answer is never reported as complete. Failures that have nothing to do with
// generation come back as PlatformError.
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

class LanguageModelSession {
 public:
  // Talks to `engine` (requests go to <baseUrl>/chat/completions).
  // `instructions` absent: the engine is sent no system message.
  LanguageModelSession(model_engine::Engine engine, std::optional<std::string> instructions);

  // Streams the answer to `prompt`, calling `onSnapshot` with the whole text
  // so far whenever a read has added to it, each snapshot longer than the one
  // before, in order, on the calling thread; the next bytes are not read
  // before it returns. Blocks until the engine ends the answer. When it fails,
  // the text that events before the failure added is handed over (snapshots
  // already delivered stay delivered) and nothing after the failure is.
  std::expected<void, StreamError> streamResponse(
      std::string_view prompt, const GenerationOptions& options,
      const std::function<void(const std::string& snapshot)>& onSnapshot);

 private:
  model_engine::Engine engine_;
  std::optional<std::string> instructions_;
};

}  // namespace platform::language_model
