#pragma once
// The access check and the routing of one request.

#include <memory>
#include <string_view>

#include "completion/availability.h"
#include "platform/json.h"
#include "server/exchange.h"
#include "server/request.h"

namespace server {

// Answers `request` on `exchange`: 401 unless it carries the access key, the
// model list for GET "/v1/models" and "/models", the chat-completions
// endpoint for POST "/v1/chat/completions" and "/chat/completions", and 404
// for everything else. Runs in the request's task; returns when the answer has
// been handed to the connection, or when the endpoint has returned.
void handle(const std::shared_ptr<Exchange>& exchange, const Request& request);

// True when `apiKey` is not empty and the "authorization" header is exactly
// "Bearer " followed by it.
bool isAuthorized(const Request& request, std::string_view apiKey);

// The model list for `availability`.
platform::json::Value modelList(completion::Availability availability);

}  // namespace server
