#include "completion/chat_completions.h"

#include <algorithm>
#include <optional>

#include "completion/folding.h"
#include "platform/identity.h"
#include "platform/json.h"
#include "server/response.h"
#include "server/settings.h"

namespace completion {
namespace {

using platform::json::Value;

constexpr std::string_view streamHeader =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Connection: close\r\n\r\n";

// The "messages" member when it is an array made only of objects.
const Value* messages(const std::expected<Value, std::string>& body) {
  if (!body || !body->is_object()) return nullptr;
  auto found = body->find("messages");
  if (found == body->end() || !found->is_array()) return nullptr;
  bool allObjects =
      std::all_of(found->begin(), found->end(), [](const Value& m) { return m.is_object(); });
  return allObjects ? &*found : nullptr;
}

// Any number, and a boolean as 1 or 0; anything else is no temperature.
std::optional<double> temperature(const Value& body) {
  auto found = body.find("temperature");
  if (found == body.end()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>() ? 1.0 : 0.0;
  if (found->is_number()) return found->get<double>();
  return std::nullopt;
}

// A boolean, or the numbers 1 and 0; anything else is false.
bool streamed(const Value& body) {
  auto found = body.find("stream");
  if (found == body.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  return found->is_number() && found->get<double>() == 1.0;
}

std::string event(const std::string& json) { return "data: " + json + "\n\n"; }

}  // namespace

Description describe(const AnswerError& error) {
  if (const auto* failure = std::get_if<ModelFailure>(&error)) {
    if (failure->kind == ModelFailure::Case::unavailable) {
      return {failure->code,
              "Apple Intelligence is not available on this Mac (" + failure->code + ")"};
    }
    return {failure->code, failure->message};
  }
  return {"failed", std::get<platform::language_model::PlatformError>(error).description};
}

void fail(server::Exchange& exchange, const AnswerError& error) {
  auto [code, message] = describe(error);
  bool mayCome = code == "unsupported_os" || code == "device_not_eligible" ||
                 code == "not_enabled" || code == "model_not_ready";
  exchange.respond(mayCome ? 503 : 500, server::errorBody(message, code));
}

void complete(const std::shared_ptr<server::Exchange>& exchange, const server::Request& request) {
  auto body = platform::json::read(request.body);
  const Value* list = messages(body);
  if (list == nullptr) {
    exchange->respond(400, server::errorBody("messages are required", "bad_request"));
    return;
  }
  std::vector<Turn> turns;
  turns.reserve(list->size());
  for (const auto& message : *list) turns.push_back(turn(message));
  auto [instructions, prompt] = instructionsAndPrompt(turns);
  std::optional<double> wanted = temperature(*body);

  const std::string id = "chatcmpl-" + platform::identity::randomUuid().substr(0, 12);
  const std::int64_t created = platform::identity::nowSeconds();
  auto object = [&](const char* kind, Value choice) {
    return Value{{"id", id},
                 {"object", kind},
                 {"created", created},
                 {"model", server::modelId},
                 {"choices", Value::array({std::move(choice)})}};
  };

  if (!streamed(*body)) {
    auto text = answer(instructions, prompt, wanted, nullptr);
    if (!text) {
      fail(*exchange, text.error());
      return;
    }
    exchange->respond(
        200, object("chat.completion", {{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", *text}}},
                                        {"finish_reason", "stop"}}));
    return;
  }

  exchange->send(std::string(streamHeader));
  // Writes one chunk without waiting for earlier writes; a chunk that cannot
  // be written as JSON is left out.
  auto chunk = [&](Value delta, std::optional<std::string> finish) {
    Value choice = {{"index", 0},
                    {"delta", std::move(delta)},
                    {"finish_reason", finish ? Value(*finish) : Value(nullptr)}};
    auto json = platform::json::write(object("chat.completion.chunk", std::move(choice)),
                                      platform::json::KeyOrder::unordered);
    if (json) exchange->send(event(*json));
  };
  auto close = [exchange] { exchange->cancel(); };

  chunk({{"role", "assistant"}}, std::nullopt);
  auto text = answer(instructions, prompt, wanted, [&](const std::string& piece) {
    chunk({{"content", piece}}, std::nullopt);
  });
  if (text) {
    chunk(Value::object(), "stop");
    exchange->send("data: [DONE]\n\n", close);
    return;
  }
  auto [code, message] = describe(text.error());
  auto json =
      platform::json::write(server::errorBody(message, code), platform::json::KeyOrder::unordered);
  if (!json) {
    exchange->cancel();
    return;
  }
  exchange->send(event(*json), close);
}

}  // namespace completion
