#include "platform/model_engine/engine.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/streams.h"
#include "platform/text.h"

namespace platform::model_engine {
namespace {

std::optional<Engine>& engineSetting() {
  static std::optional<Engine> engine;
  return engine;
}

struct UrlPart {
  void operator()(char* p) const { curl_free(p); }
};

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::unique_ptr<char, UrlPart> owned(value);
  return std::string(value);
}

bool isLoopbackHost(std::string host) {
  if (platform::text::equalsIgnoringAsciiCase(host, "localhost")) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6;
    host = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  // Only the dotted quad is accepted; shorter numeric forms are refused
  // rather than interpreted.
  in_addr v4;
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return false;
  return (ntohl(v4.s_addr) >> 24) == 127;
}

std::string withoutTrailingSolidus(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// libcurl's global set-up is not thread-safe, so it is done once, before the
// first handle, whichever thread makes that.
void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A handle keeps what libcurl set up for its first transfer (the event loop
// behind curl_easy_perform, with its wake-up socket pair), which each request
// would otherwise make and tear down again. One spare per thread, so that a
// handle is never used by two threads at once.
struct Spare {
  CURL* curl = nullptr;
  ~Spare() {
    if (curl) curl_easy_cleanup(curl);
  }
};
thread_local Spare spare;

CURL* handle() {
  CURL* c = std::exchange(spare.curl, nullptr);
  return c ? c : curl_easy_init();
}

}  // namespace

void EasyDeleter::operator()(CURL* c) const {
  if (spare.curl) {
    curl_easy_cleanup(c);
    return;
  }
  // Every option goes back to its default; the connection was closed at the
  // end of the transfer (CURLOPT_FORBID_REUSE below).
  curl_easy_reset(c);
  spare.curl = c;
}

std::expected<EngineRequest, std::string> engineRequest(
    const Engine& engine, std::string_view path, Timeouts timeouts,
    std::initializer_list<const char*> headers) {
  initialiseCurl();
  EngineRequest request{.curl = std::unique_ptr<CURL, EasyDeleter>(handle())};
  if (!request.curl) return std::unexpected("the HTTP client cannot be set up");
  CURL* c = request.curl.get();
  std::string url = engine.baseUrl + std::string(path);
  // libcurl copies every string option, so none of these need outlive the call.
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy from the environment would take the request off the machine.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // An idle connection would hold one of the engine's slots between answers.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
  if (timeouts.whole) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.whole->count()));
  }
  for (const char* header : headers) {
    request.headers.reset(curl_slist_append(request.headers.release(), header));
  }
  if (engine.key) {
    std::string authorization = "Authorization: Bearer " + *engine.key;
    request.headers.reset(curl_slist_append(request.headers.release(), authorization.c_str()));
  }
  if (request.headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, request.headers.get());
  return request;
}

bool isLoopbackUrl(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return false;
  std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return false;
  auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
  auto host = urlPart(url.get(), CURLUPART_HOST);
  return scheme && *scheme == "http" && host && isLoopbackHost(*host);
}

void configure() {
  static bool configured = false;
  if (configured) return;
  configured = true;
  initialiseCurl();
  const char* url = std::getenv("VESSIK_AI_ENGINE_URL");
  const char* model = std::getenv("VESSIK_AI_ENGINE_MODEL");
  const char* key = std::getenv("VESSIK_AI_ENGINE_KEY");
  if (!url || !*url) return;
  if (!isLoopbackUrl(url)) {
    streams::writeError(
        "model engine ignored: VESSIK_AI_ENGINE_URL must be an http URL on a loopback address "
        "(127.0.0.0/8, ::1 or localhost)\n");
    return;
  }
  if (!model || !*model) {
    streams::writeError("model engine ignored: VESSIK_AI_ENGINE_MODEL is not set\n");
    return;
  }
  engineSetting() = Engine{.baseUrl = withoutTrailingSolidus(url),
                           .model = model,
                           .key = key && *key ? std::optional<std::string>(key) : std::nullopt};
}

const std::optional<Engine>& configuredEngine() { return engineSetting(); }

}  // namespace platform::model_engine
