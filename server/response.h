#pragma once
// The framing of a complete JSON response and the error body.

#include <string>
#include <string_view>

#include "platform/json.h"

namespace server {

// One complete HTTP/1.1 response: the status line (reason "OK" for 200,
// "Error" for every other status), Content-Type application/json,
// Content-Length, Connection close, an empty line, and `value` written as
// compact JSON. A value that cannot be written gives an empty body.
std::string responseBytes(int status, const platform::json::Value& value);

// {"error":{"message":<message>,"code":<code>}}, the shape of every error answer.
platform::json::Value errorBody(std::string_view message, std::string_view code);

}  // namespace server
