#pragma once
// The access check and the routing of one request.

#include <string_view>

#include "completion/availability.h"
#include "completion/responder.h"
#include "platform/json.h"
#include "server/request.h"

namespace server {

// Answers `request` through `responder`: 401 unless it carries the access
// key, then the route that the method and the path name exactly, each path
// with or without its "/v1" in front (GET "/v1/models" and "/models": the
// model list; POST "/v1/chat/completions" and "/chat/completions": the
// chat-completions endpoint), and 404 for everything else. Runs in the
// request's task; returns when the answer has been handed to the responder,
// or when the endpoint has returned.
void handle(completion::Responder& responder, const Request& request);

// True when `apiKey` is not empty and the "authorization" header is exactly
// "Bearer " followed by it.
bool isAuthorized(const Request& request, std::string_view apiKey);

// The model list for `availability`.
platform::json::Value modelList(completion::Availability availability);

}  // namespace server
