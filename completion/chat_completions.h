#pragma once
// The chat-completions endpoint: one request in, one plain answer or one
// stream of server-sent events out, and the reporting of model failures.

#include <string>
#include <string_view>

#include "completion/model_bridge.h"
#include "completion/responder.h"

namespace completion {

// The model identifier shown in every completion and in the model list.
inline constexpr std::string_view modelId = "apple-intelligence";

// Answers one POST to "/v1/chat/completions" or "/chat/completions", whose
// access check has passed, with the model that `engine` plays, from its
// `body`: "messages" (required: an array of objects), "temperature" and
// "stream". Everything it produces goes out
// through `responder`, and every answer ends with the connection closed: by
// respond(), or by the follow-up of the stream's last write.
//
// A plain answer is one chat.completion object, or an error body with status
// 400, 500 or 503. A streamed answer is the 200 header, a role chunk, one
// content chunk per piece, then the end chunk and "data: [DONE]", or one
// error event instead of those two; an unavailable model shows as that error
// event, since the header has gone out by then. The finish reason, in the
// plain answer's choice and in the end chunk, is "length" when the engine ran
// out of room while writing, "stop" otherwise.
//
// Threads: called on the request's own task thread, never on a connection's
// queue or the main queue. It blocks for as long as the model takes and
// returns when its last write has been handed to the connection.
void complete(Responder& responder, std::string_view body, const EngineSetting& engine);

// What a client is told about a failure.
struct Description {
  std::string code;
  std::string message;
};

// A ModelFailure's own code and message ("unavailable" names its word in a
// sentence); any other failure has the code "failed" and its own description.
Description describe(const AnswerError& error);

// Answers `error` with its description in the error body: status 503 for the
// words that mean the model may come ("unsupported_os", "device_not_eligible",
// "not_enabled", "model_not_ready"), 500 for every other code.
void fail(Responder& responder, const AnswerError& error);

}  // namespace completion
