#include "server/routing.h"

#include "completion/availability.h"
#include "completion/chat_completions.h"
#include "server/response.h"
#include "server/settings.h"

namespace server {

namespace {

// Any local process may probe the port, so the time taken must not tell how
// many leading bytes of a guess were right: every byte is compared, whatever
// the others hold. Only the lengths show.
bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  // Read once through volatile so that the loop is not cut short.
  volatile unsigned char result = difference;
  return result == 0;
}

}  // namespace

bool isAuthorized(const Request& request, std::string_view key) {
  if (key.empty()) return false;  // with no key configured, every request is refused
  auto found = request.headers.find("authorization");
  if (found == request.headers.end()) return false;
  constexpr std::string_view scheme = "Bearer ";
  std::string expected;
  expected.reserve(scheme.size() + key.size());
  expected.append(scheme).append(key);
  return sameBytes(found->second, expected);
}

platform::json::Value modelList(completion::Availability availability) {
  bool available = availability == completion::Availability::available;
  auto data = platform::json::Value::array();
  if (available) data.push_back({{"id", modelId}, {"object", "model"}, {"owned_by", "apple"}});
  return {
      {"object", "list"},
      {"data", std::move(data)},
      {"unavailable_reason", available ? platform::json::Value(nullptr)
                                       : platform::json::Value(completion::word(availability))}};
}

namespace {

using Action = void (*)(completion::Responder&, const Request&);

void answerModelList(completion::Responder& responder, const Request&) {
  responder.respond(200, modelList(completion::availability(settings().engine)));
}

void answerChat(completion::Responder& responder, const Request& request) {
  completion::complete(responder, request.body, settings().engine);
}

// Every path is served as it stands here and with "/v1" in front.
struct Route {
  std::string_view method;
  std::string_view path;
  Action action;
};
constexpr Route routes[] = {
    {"GET", "/models", answerModelList},
    {"POST", "/chat/completions", answerChat},
};
constexpr std::string_view versionPrefix = "/v1";

Action route(std::string_view method, std::string_view path) {
  if (path.starts_with(versionPrefix)) {
    std::string_view rest = path.substr(versionPrefix.size());
    // "/v1" then a solidus: "/v1models" is not "/models".
    if (rest.starts_with('/')) path = rest;
  }
  for (const auto& r : routes) {
    if (r.method == method && r.path == path) return r.action;
  }
  return nullptr;
}

}  // namespace

void handle(completion::Responder& responder, const Request& request) {
  if (!isAuthorized(request, settings().apiKey)) {
    responder.respond(401, errorBody("unauthorized", "unauthorized"));
    return;
  }
  if (Action action = route(request.method, request.path)) {
    action(responder, request);
    return;
  }
  responder.respond(404, errorBody("not found", "not_found"));
}

}  // namespace server
