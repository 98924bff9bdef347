#include "platform/model_engine/model_availability.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/json.h"
#include "platform/model_engine/engine.h"

namespace platform::model_engine {
namespace {

// A model list larger than this is not a model list.
constexpr std::size_t maxListBytes = 4 * 1024 * 1024;

constexpr Availability available{.available = true};
constexpr Availability notEnabled{.reason = UnavailableReason::appleIntelligenceNotEnabled};
constexpr Availability notReady{.reason = UnavailableReason::modelNotReady};
constexpr Availability unusable{.reason = UnavailableReason::other};

struct Body {
  std::string bytes;
  bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<Body*>(target);
  std::size_t n = size * count;
  if (body->bytes.size() + n > maxListBytes) {
    body->tooLarge = true;
    return 0;  // ends the transfer
  }
  body->bytes.append(data, n);
  return n;
}

}  // namespace

Availability availabilityFromModelList(long status, std::string_view body, std::string_view model) {
  if (status == 503) return notReady;
  if (status != 200) return unusable;
  auto list = json::read(body);
  if (!list || !list->is_object()) return unusable;
  auto data = list->find("data");
  if (data == list->end() || !data->is_array()) return unusable;
  for (const auto& entry : *data) {
    if (!entry.is_object()) return unusable;
    auto id = entry.find("id");
    if (id != entry.end() && id->is_string() && id->get<std::string>() == model) return available;
  }
  return notReady;
}

Availability availability(std::chrono::milliseconds limit) {
  const auto& engine = configuredEngine();
  if (!engine) return notEnabled;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return unusable;
  std::string url = engine->baseUrl + "/models";
  Body body;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  CURLcode result = curl_easy_perform(c);
  if (body.tooLarge) return unusable;
  // Not reachable, refused or too slow: the engine may still be starting.
  if (result != CURLE_OK) return notReady;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return availabilityFromModelList(status, body.bytes, engine->model);
}

}  // namespace platform::model_engine
