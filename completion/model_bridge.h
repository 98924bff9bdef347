#pragma once
// The one way the server asks the on-device model for an answer: a fresh
// session per answer, streamed, with the failures put in the server's own
// terms.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "completion/availability.h"
#include "platform/language_model/language_model.h"

namespace completion {

// A failure of the model in the server's terms.
struct ModelFailure {
  enum class Case {
    unavailable,  // the model cannot be used now, for the reason in `availability`
    failed,       // the answer failed; `code` is a short word, `message` a sentence for the user
  };
  Case kind;
  Availability availability = Availability::unavailable;  // for `unavailable`
  std::string code;                                       // for `failed`
  std::string message;                                    // for `failed`

  static ModelFailure unavailable(Availability availability) {
    return {Case::unavailable, availability, "", ""};
  }
  static ModelFailure failed(std::string code, std::string message) {
    return {Case::failed, Availability::unavailable, std::move(code), std::move(message)};
  }
  friend bool operator==(const ModelFailure&, const ModelFailure&) = default;
};

// A ModelFailure, or a failure of the platform that is not about generation,
// passed on as it came.
using AnswerError = std::variant<ModelFailure, platform::language_model::PlatformError>;

using platform::language_model::FinishReason;

// A complete answer.
struct Answer {
  std::string text;  // the whole text of the last snapshot ("" when there was none)
  // length: the engine ran out of room while writing; the text is the answer
  // all the same.
  FinishReason finish = FinishReason::stop;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// "stop" or "length", the words a chat-completions client reads.
std::string_view finishReasonWord(FinishReason reason);

// The piece of text that the cumulative snapshot `content` adds to the one
// before it, `previous`: when `content` begins with `previous`, what follows
// it, even if that only extends the last character; otherwise (a revision,
// or a text no longer than before), counting user-perceived characters, what
// lies beyond the previous length, empty when `content` is no longer; nothing
// at all when the two are equal. Pure.
std::optional<std::string> piece(std::string_view previous, std::string_view content);

// The failure that a generation error of the platform stands for.
ModelFailure modelFailure(const platform::language_model::GenerationError& error);

// Checks the availability of the model that `engine` plays (a list of the
// last second; else, when the latest list found the model, the answer's own
// outcome, with the list asked afresh when it fails; else a fresh list, before
// the engine is asked) and asks a fresh session `prompt`, with
// `instructions` unless they are empty and `temperature` unchanged when given.
// Calls `onText`, unless it is empty, with each new piece, in order, on the
// calling thread, and returns the whole text with the way the answer ended.
// On failure, pieces already handed out stay handed out. Blocks the calling
// thread for the whole answer; nothing is retried. `hooks` may stop the
// answer from any thread, and with it the engine's work on it, and are told
// when the request has gone to the engine and when the pieces of one read
// have all been handed to `onText`.
std::expected<Answer, AnswerError> answer(const EngineSetting& engine,
                                          std::string_view instructions, std::string_view prompt,
                                          std::optional<double> temperature,
                                          const std::function<void(const std::string&)>& onText,
                                          const platform::language_model::StreamHooks& hooks = {});

}  // namespace completion
