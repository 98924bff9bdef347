#include "completion/chat_completions.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/chat_body.h"
#include "completion/folding.h"
#include "platform/identity.h"
#include "platform/json.h"

namespace completion {
namespace {

using platform::json::Value;

std::string event(const std::string& json) { return "data: " + json + "\n\n"; }

}  // namespace

Description describe(const AnswerError& error) {
  if (const auto* failure = std::get_if<ModelFailure>(&error)) {
    if (failure->kind == ModelFailure::Case::unavailable) {
      std::string code(word(failure->availability));
      return {code, "Apple Intelligence is not available on this Mac (" + code + ")"};
    }
    return {failure->code, failure->message};
  }
  return {"failed", std::get<platform::language_model::PlatformError>(error).description};
}

void fail(Responder& responder, const AnswerError& error) {
  auto [code, message] = describe(error);
  // Every reason but an unknown one means the model may come.
  const auto* failure = std::get_if<ModelFailure>(&error);
  bool mayCome = failure && failure->kind == ModelFailure::Case::unavailable &&
                 failure->availability != Availability::unavailable &&
                 failure->availability != Availability::available;
  responder.respond(mayCome ? 503 : 500, errorBody(message, code));
}

void complete(Responder& responder, std::string_view body, const EngineSetting& engine) {
  auto request = chatRequest(readChatBody(body));
  if (!request) {
    responder.respond(400, errorBody("messages are required", "bad_request"));
    return;
  }
  auto [instructions, prompt] = instructionsAndPrompt(request->turns);
  std::optional<double> wanted = request->temperature;

  const std::string id = "chatcmpl-" + platform::identity::randomUuid().substr(0, 12);
  const std::int64_t created = platform::identity::nowSeconds();
  auto object = [&](const char* kind, Value choice) {
    return Value{{"id", id},
                 {"object", kind},
                 {"created", created},
                 {"model", modelId},
                 {"choices", Value::array({std::move(choice)})}};
  };

  // Nobody listens once the client has gone, and the engine's slot is
  // wanted for the next question: the engine's transfer is closed at once.
  // The transfer's own wait sees the client's end at once; the responder's
  // watch also sees a write that fails.
  auto stop = std::make_shared<platform::model_engine::TransferStop>();
  stop->watch(responder.clientSocket());
  responder.whenGone([stop] { stop->stop(); });

  if (!request->stream) {
    auto answered = answer(engine, instructions, prompt, wanted, nullptr, {.stop = stop.get()});
    if (!answered) {
      fail(responder, answered.error());
      return;
    }
    responder.respond(200,
                      object("chat.completion",
                             {{"index", 0},
                              {"message", {{"role", "assistant"}, {"content", answered->text}}},
                              {"finish_reason", finishReasonWord(answered->finish)}}));
    return;
  }

  // A chunk is sent for every piece, so its bytes are put together from the
  // parts that never change rather than built as a value and written: the
  // same bytes, members in the order object() gives them.
  std::string before = "data: {\"id\":";
  bool identityWritten = platform::json::appendString(before, id);
  before += ",\"object\":\"chat.completion.chunk\",\"created\":" + std::to_string(created) +
            ",\"model\":";
  identityWritten = identityWritten && platform::json::appendString(before, modelId);
  before += ",\"choices\":[{\"index\":0,\"delta\":";
  // The event of one chunk; nothing when the chunk cannot be written as
  // JSON. `delta` and `finish` are JSON already.
  auto chunkEvent = [&](std::string_view delta, std::string_view finish) {
    std::string bytes;
    if (identityWritten) {
      bytes.reserve(before.size() + delta.size() + finish.size() + 24);
      bytes.append(before).append(delta).append(",\"finish_reason\":").append(finish);
      bytes += "}]}\n\n";
    }
    return bytes;
  };
  // The content chunks of the deltas that one read of the engine's answer
  // brought, which leave in one write as soon as that read has been gone
  // through: nothing waits for the engine's next bytes, and a burst of
  // deltas costs one system call and one wake-up of the client per read
  // rather than per delta.
  std::string pending;
  // The head and the role chunk leave in one write, as soon as the request
  // has gone to the engine: the client's wake-up then overlaps with the
  // engine's work instead of coming before it. Whatever comes first after
  // that (a failure before the request went out, say) begins the stream.
  bool begun = false;
  auto begin = [&] {
    if (!std::exchange(begun, true)) {
      responder.beginStream(chunkEvent(R"({"role":"assistant"})", "null"));
    }
  };
  auto flush = [&] {
    begin();
    if (!pending.empty()) responder.send(std::exchange(pending, {}), nullptr);
  };
  // The responder outlives the follow-ups of its writes.
  auto close = [&responder] { responder.cancel(); };

  std::string delta;
  auto answered = answer(engine, instructions, prompt, wanted,
                         [&](const std::string& piece) {
                           delta = "{\"content\":";
                           if (!platform::json::appendString(delta, piece)) return;
                           delta += '}';
                           pending += chunkEvent(delta, "null");
                         },
                         {.stop = stop.get(), .afterRead = flush, .requestSent = begin});
  begin();
  if (answered) {
    pending += chunkEvent("{}", '"' + std::string(finishReasonWord(answered->finish)) + '"');
    pending += "data: [DONE]\n\n";
    responder.send(std::exchange(pending, {}), close);
    return;
  }
  flush();
  auto [code, message] = describe(answered.error());
  auto json = platform::json::write(errorBody(message, code), platform::json::KeyOrder::unordered);
  if (!json) {
    responder.cancel();
    return;
  }
  responder.send(event(*json), close);
}

}  // namespace completion
