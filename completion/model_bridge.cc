#include "completion/model_bridge.h"

#include "completion/availability.h"
#include "platform/text.h"

namespace completion {

namespace lm = platform::language_model;

std::optional<std::string> piece(std::string_view previous, std::string_view content) {
  if (content == previous) return std::nullopt;
  // Appended text is the piece, code point for code point, also when it only
  // joins the last character before it (an accent, the second half of a
  // flag): counted in characters it would add nothing and be lost.
  if (content.size() > previous.size() && content.starts_with(previous)) {
    return std::string(content.substr(previous.size()));
  }
  std::size_t before = platform::text::characterCount(previous);
  std::size_t now = platform::text::characterCount(content);
  // After a revision nothing handed out is taken back: only what lies beyond
  // the old length goes out, which is nothing when the text did not grow.
  return platform::text::dropCharacters(content, std::min(before, now));
}

ModelFailure modelFailure(const lm::GenerationError& error) {
  using Case = lm::GenerationError::Case;
  switch (error.kind) {
    case Case::exceededContextWindowSize:
      return ModelFailure::failed("too_long",
                                  "the conversation is too long for Apple Intelligence");
    case Case::assetsUnavailable:
      return ModelFailure::unavailable(Availability::modelNotReady);
    case Case::guardrailViolation:
      return ModelFailure::failed("guardrail", "Apple Intelligence declined to answer");
    case Case::unsupportedLanguageOrLocale:
      return ModelFailure::failed("unsupported_language",
                                  "Apple Intelligence does not speak this language");
    case Case::rateLimited:
    case Case::concurrentRequests:
      return ModelFailure::failed("busy", "Apple Intelligence is busy");
    case Case::other:
      break;
  }
  return ModelFailure::failed("failed", error.description);
}

std::string_view finishReasonWord(FinishReason reason) {
  return reason == FinishReason::length ? "length" : "stop";
}

std::expected<Answer, AnswerError> answer(const EngineSetting& engine,
                                          std::string_view instructions, std::string_view prompt,
                                          std::optional<double> temperature,
                                          const std::function<void(const std::string&)>& onText,
                                          const lm::StreamHooks& hooks) {
  // A list of the last second answers at once. Without one, when the latest
  // list found the model, the answer itself tells: an engine that answers
  // has the model, and one that fails is asked for its list then, which
  // words the failure. A list fetched first would cost a round trip to the
  // engine before every answer that follows a pause. A model that the latest
  // list lacked is checked first, so that its engine is not asked in vain.
  std::optional<Availability> known = reusableAvailability(engine);
  bool learnFromAnswer = !known && lastFoundAvailable();
  if (!known && !learnFromAnswer) known = recentAvailability(engine);
  if (known && *known != Availability::available) {
    return std::unexpected(ModelFailure::unavailable(*known));
  }
  if (!engine) return std::unexpected(ModelFailure::unavailable(Availability::notEnabled));

  lm::LanguageModelSession session(
      *engine, instructions.empty() ? std::nullopt : std::optional<std::string>(instructions));
  std::string previous;
  auto streamed = session.streamResponse(
      prompt, {.temperature = temperature},
      [&](const std::string& content) {
        // A caller that takes no pieces is spared their cost.
        if (onText) {
          if (auto p = piece(previous, content)) onText(*p);
        }
        previous = content;
      },
      hooks);
  if (streamed) return Answer{std::move(previous), *streamed};
  if (learnFromAnswer && !(hooks.stop && hooks.stop->stopped())) {
    // The failure forgot the list, so this asks the engine afresh.
    if (Availability now = recentAvailability(engine); now != Availability::available) {
      return std::unexpected(ModelFailure::unavailable(now));
    }
  }
  if (auto* generation = std::get_if<lm::GenerationError>(&streamed.error())) {
    return std::unexpected(modelFailure(*generation));
  }
  return std::unexpected(std::get<lm::PlatformError>(streamed.error()));
}

}  // namespace completion
