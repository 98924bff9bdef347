#include "platform/language_model/language_model.h"

#include <algorithm>
#include <chrono>

#include "platform/json.h"
#include "platform/language_model/chunk_reader.h"
#include "platform/language_model/event_stream.h"
#include "platform/model_engine/model_availability.h"
#include "platform/text.h"

namespace platform::language_model {
namespace {

using json::Value;
using Case = GenerationError::Case;

// Error bodies are read only this far; they are a few hundred bytes in practice.
constexpr std::size_t errorBodyLimit = 64 * 1024;
// How much of an engine's own words a description quotes.
constexpr std::size_t quoteLimit = 300;

// How long the engine may take to accept the connection; the answer itself
// may take as long as the model needs.
constexpr auto connectLimit = std::chrono::milliseconds(5000);

std::string quote(std::string_view s) {
  auto t = text::trimmed(text::isValidUtf8(s) ? s : std::string_view(),
                         text::TrimSet::whitespaceAndNewlines);
  if (text::characterCount(t) > quoteLimit) return text::prefixCharacters(t, quoteLimit) + "...";
  return t;
}

std::string stringMember(const Value& v, const char* name) {
  if (!v.is_object()) return "";
  auto found = v.find(name);
  return found != v.end() && found->is_string() ? found->get<std::string>() : "";
}

// The message, type and code of an engine's error, in whichever of the common
// shapes it came: {"error":{"message","type","code"}}, {"error":"text"},
// {"message":..}, {"detail":..}, or plain text.
struct EngineError {
  std::string message;
  std::string type;
  std::string code;
};

EngineError engineError(std::string_view body) {
  EngineError e;
  auto parsed = json::read(body);
  if (!parsed) {
    e.message = quote(body);
    return e;
  }
  const Value& v = *parsed;
  if (v.is_object() && v.contains("error")) {
    const Value& inner = v["error"];
    if (inner.is_string()) {
      e.message = inner.get<std::string>();
    } else {
      e.message = stringMember(inner, "message");
      e.type = stringMember(inner, "type");
      e.code = stringMember(inner, "code");
    }
  }
  if (e.message.empty()) e.message = stringMember(v, "message");
  if (e.message.empty()) e.message = stringMember(v, "detail");
  if (e.message.empty()) e.message = quote(body);
  e.message = quote(e.message);
  return e;
}

bool mentions(const std::string& lowered, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return lowered.find(w) != std::string::npos; });
}

GenerationError statusFailure(long status, std::string_view body) {
  EngineError e = engineError(body);
  std::string lowered = text::lowercased(e.message);
  std::string description = "the model engine answered HTTP " + std::to_string(status);
  if (!e.message.empty()) description += ": " + e.message;
  // Only the refusal of the prompt itself: an answer that ran out of room
  // while being written is no failure at all.
  bool aboutContext =
      status == 400 &&
      (e.type == "exceed_context_size_error" || e.code == "context_length_exceeded" ||
       (lowered.find("context") != std::string::npos &&
        mentions(lowered, {"exceed", "too long", "length", "size", "overflow"})));
  if (aboutContext) return {Case::exceededContextWindowSize, description};
  if (status == 429) return {Case::rateLimited, description};
  // llama.cpp answers 503 both while it loads the model and when it is busy.
  if (status == 503) {
    if (mentions(lowered, {"loading"})) return {Case::assetsUnavailable, description};
    return {Case::concurrentRequests, description};
  }
  if (status == 404 && (e.code == "model_not_found" ||
                        (mentions(lowered, {"model"}) && mentions(lowered, {"not found"})))) {
    return {Case::assetsUnavailable, description};
  }
  return {Case::other, description};
}

GenerationError malformedEvent(std::string_view data) {
  return {Case::other, "the model engine sent a malformed event: " + quote(data)};
}

// The state of one transfer, fed the answer's body as it comes.
struct Transfer {
  const std::function<void(const std::string&)>* onSnapshot = nullptr;
  const std::function<void()>* afterRead = nullptr;
  std::string errorBody;
  EventStream events;
  std::string text;
  bool finished = false;  // a finish reason or "data: [DONE]" arrived
  FinishReason reason = FinishReason::stop;
  bool done = false;      // "data: [DONE]" arrived: the transfer is stopped there
  std::optional<GenerationError> failure;

  // Every delta is handed over the moment it is read, also one that ends
  // inside a user-perceived character (a consonant before its virama, half a
  // flag, an emoji before its joiner): the text after it only ever extends
  // that character, and the reader that joins the snapshots' growth gets
  // exactly the engine's text without waiting for the next token.
  void add(std::string_view content) {
    if (content.empty()) return;
    text += content;
    (*onSnapshot)(text);
  }

  // The delta of the first choice; false, with the failure set, when the
  // event breaks the shape of a chunk.
  bool choice(const Chunk& chunk, std::string_view data) {
    if (chunk.deltaIsObject) {
      if (chunk.content == Chunk::Content::text) {
        add(chunk.text);
      } else if (chunk.content == Chunk::Content::other) {
        failure = malformedEvent(data);
        return false;
      }
    }
    if (chunk.finishReason == "content_filter") {
      failure = {Case::guardrailViolation, "the model engine's content filter stopped the answer"};
      return false;
    }
    // The engine ran out of room while writing (its slot, or a token cap its
    // owner set): what it wrote is the answer, and the caller is told so.
    if (chunk.finishReason == "length") reason = FinishReason::length;
    if (!chunk.finishReason.empty()) finished = true;
    return true;
  }

  // False ends the transfer: the answer is complete, or it has failed.
  bool event(const Event& e) {
    if (e.data == "[DONE]") {
      // Nothing after it counts, so the answer need not wait for the engine
      // to end the transfer or close the connection.
      finished = done = true;
      return false;
    }
    if (finished) return true;  // after a finish reason only [DONE] may follow
    auto chunk = readChunk(e.data);
    if (!chunk) {
      failure = malformedEvent(e.data);
      return false;
    }
    if (e.error || chunk->error) {
      std::string message = engineError(e.data).message;
      failure = {Case::other, "the model engine reported an error during the answer" +
                                  (message.empty() ? "" : ": " + message)};
      return false;
    }
    switch (chunk->choices) {
      case Chunk::Choices::absent:
        return true;  // e.g. a usage report
      case Chunk::Choices::notArray:
        failure = malformedEvent(e.data);
        return false;
      case Chunk::Choices::array:
        break;
    }
    // One answer is asked for; other choices are not ours.
    return !chunk->hasChoice || choice(*chunk, e.data);
  }

  // False ends the transfer.
  bool receive(long status, std::string_view bytes) {
    if (status != 200) {
      errorBody.append(
          bytes.substr(0, errorBodyLimit - std::min(errorBodyLimit, errorBody.size())));
      return true;
    }
    bool more = events.feed(bytes, [this](const Event& e) { return event(e); });
    if (*afterRead) (*afterRead)();
    return more;
  }
};

// What a transfer that did not end well comes to.
StreamError outcome(const Transfer& transfer, const model_engine::EngineReply& reply,
                    const std::string& url) {
  using End = model_engine::EngineReply::End;
  if (transfer.failure) return *transfer.failure;
  if (reply.end == End::unreachable) {
    return GenerationError{Case::other,
                           "the model engine cannot be reached at " + url + ": " + reply.description};
  }
  if (reply.status != 200 && reply.status != 0) {
    return statusFailure(reply.status, transfer.errorBody);
  }
  if (reply.end != End::complete) {
    return GenerationError{Case::other,
                           "the model engine's answer broke off: " + reply.description};
  }
  return GenerationError{Case::other,
                         "the model engine's answer ended without a finish reason: it was cut off"};
}

}  // namespace

LanguageModelSession::LanguageModelSession(model_engine::Engine engine,
                                           std::optional<std::string> instructions)
    : engine_(std::move(engine)), instructions_(std::move(instructions)) {}

std::expected<FinishReason, StreamError> LanguageModelSession::streamResponse(
    std::string_view prompt, const GenerationOptions& options,
    const std::function<void(const std::string&)>& onSnapshot, const StreamHooks& hooks) {
  Value messages = Value::array();
  if (instructions_) messages.push_back({{"role", "system"}, {"content", *instructions_}});
  messages.push_back({{"role", "user"}, {"content", std::string(prompt)}});
  Value request = {
      {"model", model_engine::modelToAsk(engine_.model)}, {"messages", messages}, {"stream", true}};
  if (options.temperature) request["temperature"] = *options.temperature;
  auto body = json::write(request, json::KeyOrder::unordered);
  if (!body) {
    return std::unexpected(
        PlatformError{"the request for the model engine cannot be written: " + body.error()});
  }

  Transfer transfer{.onSnapshot = &onSnapshot, .afterRead = &hooks.afterRead};
  auto reply = model_engine::callEngine(
      engine_,
      {.path = "/chat/completions",
       .timeouts = {.connect = connectLimit},
       .headers = {"Content-Type: application/json", "Accept: text/event-stream", "Expect:"},
       .body = *body,
       .stop = hooks.stop,
       .requestSent = &hooks.requestSent},
      [&transfer](long status, std::string_view bytes) { return transfer.receive(status, bytes); });
  if (!reply) return std::unexpected(PlatformError{reply.error()});

  bool complete = reply->end == model_engine::EngineReply::End::complete;
  if (!transfer.failure && (transfer.done || (complete && transfer.finished))) {
    return transfer.reason;
  }
  // Stopped by the caller: the engine did nothing wrong.
  if (reply->end == model_engine::EngineReply::End::cancelled) {
    return std::unexpected(GenerationError{Case::other, "the answer was stopped"});
  }
  // Whatever went wrong, the next answer asks the engine afresh whether it is there.
  model_engine::forgetAvailability();
  return std::unexpected(outcome(transfer, *reply, engine_.baseUrl + "/chat/completions"));
}

}  // namespace platform::language_model
