#pragma once
// The HTTP framing of every answer the server writes: the one place that
// spells status lines and response heads.

#include <string>
#include <string_view>

#include "completion/responder.h"
#include "platform/json.h"

namespace server {

// One complete HTTP/1.1 response: the status line (reason "OK" for 200,
// "Error" for every other status), Content-Type application/json,
// Content-Length, Connection close, an empty line, and `value` written as
// compact JSON. A value that cannot be written gives an empty body.
std::string responseBytes(int status, const platform::json::Value& value);

// The head of a streamed answer: status 200, Content-Type text/event-stream,
// Cache-Control no-cache, Connection close, and no length, since the end of
// the stream is the end of the connection.
std::string_view streamHead();

// The interim answer to a head that asks whether to send its body.
std::string_view continueBytes();

// The error body belongs to the endpoint's side, which writes it into streams too.
using completion::errorBody;

}  // namespace server
