#pragma once
// Reading the body of a chat-completion request: the members the endpoint
// uses, and nothing else.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "completion/folding.h"
#include "platform/json.h"

namespace completion {

// The body as platform::json::read() reads it (the same text is accepted or
// refused, with the same numbers and booleans), except that only what the
// endpoint looks at is kept: at the top, "messages", "temperature" and
// "stream"; in each message, "role" and "content"; in each content part,
// "text". Every other value that the endpoint only tells apart by its type
// stays as an empty value of that type, and what it never looks at is left
// out, so that memory follows the text the endpoint uses rather than the
// size of the body. Pure; safe from any thread.
std::expected<platform::json::Value, std::string> readChatBody(std::string_view text);

// What the endpoint takes from a body.
struct ChatRequest {
  std::vector<Turn> turns;
  std::optional<double> temperature;  // any number; a boolean as 1 or 0; absent otherwise
  bool stream = false;                // a boolean, or the numbers 1 and 0
};

// The request in `body`, or none when the body must be refused: not an
// object, without "messages", or with "messages" not an array of objects.
std::optional<ChatRequest> chatRequest(
    const std::expected<platform::json::Value, std::string>& body);

}  // namespace completion
