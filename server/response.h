#pragma once
// The framing of a complete JSON response and the error body.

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

// The error body belongs to the endpoint's side, which writes it into streams too.
using completion::errorBody;

}  // namespace server
