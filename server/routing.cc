#include "server/routing.h"

#include "completion/availability.h"
#include "completion/chat_completions.h"
#include "server/response.h"
#include "server/settings.h"

namespace server {

bool isAuthorized(const Request& request, std::string_view key) {
  if (key.empty()) return false;  // with no key configured, every request is refused
  auto found = request.headers.find("authorization");
  if (found == request.headers.end()) return false;
  std::string_view value = found->second;
  constexpr std::string_view scheme = "Bearer ";
  return value.size() == scheme.size() + key.size() && value.starts_with(scheme) &&
         value.substr(scheme.size()) == key;
}

platform::json::Value modelList(std::string_view availability) {
  bool available = availability == "available";
  auto data = platform::json::Value::array();
  if (available) data.push_back({{"id", modelId}, {"object", "model"}, {"owned_by", "apple"}});
  return {{"object", "list"},
          {"data", std::move(data)},
          {"unavailable_reason",
           available ? platform::json::Value(nullptr) : platform::json::Value(availability)}};
}

void handle(const std::shared_ptr<Exchange>& exchange, const Request& request) {
  if (!isAuthorized(request, apiKey())) {
    exchange->respond(401, errorBody("unauthorized", "unauthorized"));
    return;
  }
  const auto& method = request.method;
  const auto& path = request.path;
  if (method == "GET" && (path == "/v1/models" || path == "/models")) {
    exchange->respond(200, modelList(completion::availability()));
  } else if (method == "POST" && (path == "/v1/chat/completions" || path == "/chat/completions")) {
    completion::complete(exchange, request);
  } else {
    exchange->respond(404, errorBody("not found", "not_found"));
  }
}

}  // namespace server
