#include "platform/model_engine/engine.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <utility>

#include "platform/environment.h"
#include "platform/text.h"

namespace platform::model_engine {
namespace {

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
// would otherwise make and tear down again; so does the event loop of a
// transfer that may be stopped. One spare of each per thread, so that neither
// is ever used by two threads at once.
struct Spare {
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  ~Spare() {
    if (curl) curl_easy_cleanup(curl);
    if (multi) curl_multi_cleanup(multi);
  }
};
thread_local Spare spare;

CURL* takeHandle() {
  CURL* c = std::exchange(spare.curl, nullptr);
  return c ? c : curl_easy_init();
}

CURLM* eventLoop() {
  if (!spare.multi) spare.multi = curl_multi_init();
  return spare.multi;
}

// Gives the handle back to its thread's spare slot, where the next request
// on the thread takes it up again, or frees it when the slot is taken.
struct EasyDeleter {
  void operator()(CURL* c) const {
    if (spare.curl) {
      curl_easy_cleanup(c);
      return;
    }
    // Every option goes back to its default; the connection was closed at
    // the end of the transfer (CURLOPT_FORBID_REUSE).
    curl_easy_reset(c);
    spare.curl = c;
  }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One transfer's state, shared with libcurl's write callback.
struct Receiving {
  CURL* curl;
  const BodyReceiver* receive;
  const TransferStop* stop;
  long status = 0;
  bool stopped = false;
  bool cancelled = false;

  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self) {
    auto* r = static_cast<Receiving*>(self);
    // What arrives after a stop is nobody's any more.
    if (r->stop && r->stop->stopped()) {
      r->cancelled = true;
      return 0;
    }
    if (r->status == 0) curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &r->status);
    std::size_t n = size * count;
    if ((*r->receive)(r->status, std::string_view(data, n))) return n;
    r->stopped = true;
    return 0;  // ends the transfer
  }
};

}  // namespace

// Lets a stop wake the event loop of the transfer it belongs to, for as long
// as the transfer runs.
struct StopBinding {
  TransferStop& stop;
  // False when the stop came first: the transfer is not to start.
  bool bind(CURLM* loop) {
    std::lock_guard lock(stop.mutex_);
    stop.waiting_ = loop;
    return !stop.stopped_;
  }
  ~StopBinding() {
    std::lock_guard lock(stop.mutex_);
    stop.waiting_ = nullptr;
  }
};

void TransferStop::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Wakes the loop from its wait for the engine's next bytes; the loop then
  // sees the stop and drops the transfer, which closes the connection.
  if (waiting_) curl_multi_wakeup(static_cast<CURLM*>(waiting_));
}

bool TransferStop::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

namespace {

enum class PeerEnd { gone, sending, there };

// What a watched socket that polled readable holds, seen without reading it.
PeerEnd peerEnd(int socket) {
  char probe;
  ssize_t got = ::recv(socket, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0) return PeerEnd::gone;  // the end of its sending
  if (got > 0) return PeerEnd::sending;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return PeerEnd::there;
  return PeerEnd::gone;  // reset, or broken otherwise
}

// curl_easy_perform's own loop, with a way out when `stop` says so: the
// handle is then dropped from the loop, which closes its connection at once.
// `bodySize` is that of the request, whose whole upload `requestSent` awaits.
CURLcode performStoppable(CURL* c, TransferStop& stop, Receiving& receiving, curl_off_t bodySize,
                          const std::function<void()>* requestSent) {
  CURLM* loop = eventLoop();
  if (!loop) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(loop, c) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  int watched = stop.watched();
  {
    StopBinding binding{stop};
    bool go = binding.bind(loop);
    for (;;) {
      if (!go || stop.stopped()) {
        receiving.cancelled = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(loop, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (requestSent && *requestSent) {
        long sent = 0;
        curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
        curl_off_t bodySent = 0;
        curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &bodySent);
        if (sent > 0 && bodySent >= bodySize) {
          (*requestSent)();
          requestSent = nullptr;
        }
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(loop, &left)) {
          if (message->msg == CURLMSG_DONE && message->easy_handle == c) {
            result = message->data.result;
          }
        }
        break;
      }
      // libcurl's own wait: up to the next timeout it keeps, or until the
      // socket, a stop or the watched peer wakes it.
      curl_waitfd peer{.fd = watched, .events = CURL_WAIT_POLLIN, .revents = 0};
      bool watching = watched >= 0;
      if (curl_multi_poll(loop, watching ? &peer : nullptr, watching ? 1 : 0, 1000, nullptr) !=
          CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (watching && (peer.revents & CURL_WAIT_POLLIN)) {
        switch (peerEnd(watched)) {
          case PeerEnd::gone:
            stop.stop();
            break;
          case PeerEnd::sending:
            watched = -1;  // not ours to read; its reader sees the end
            break;
          case PeerEnd::there:
            break;
        }
      }
    }
  }
  curl_multi_remove_handle(loop, c);
  if (receiving.cancelled && result == CURLE_OK) result = CURLE_ABORTED_BY_CALLBACK;
  return result;
}

}  // namespace

std::expected<EngineReply, std::string> callEngine(const Engine& engine, const EngineCall& call,
                                                   const BodyReceiver& receive) {
  initialiseCurl();
  std::unique_ptr<CURL, EasyDeleter> handle(takeHandle());
  if (!handle) return std::unexpected("the HTTP client cannot be set up");
  CURL* c = handle.get();
  std::string url = engine.baseUrl + std::string(call.path);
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
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(call.timeouts.connect.count()));
  if (call.timeouts.whole) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeouts.whole->count()));
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const char* header : call.headers) {
    headers.reset(curl_slist_append(headers.release(), header));
  }
  if (engine.key) {
    std::string authorization = "Authorization: Bearer " + *engine.key;
    headers.reset(curl_slist_append(headers.release(), authorization.c_str()));
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (call.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  }
  Receiving receiving{.curl = c, .receive = &receive, .stop = call.stop};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Receiving::onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiving);
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_off_t bodySize = call.body ? static_cast<curl_off_t>(call.body->size()) : 0;
  CURLcode result = call.stop
                        ? performStoppable(c, *call.stop, receiving, bodySize, call.requestSent)
                        : curl_easy_perform(c);

  EngineReply reply{.status = receiving.status};
  if (reply.status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  if (receiving.cancelled) {
    reply.end = EngineReply::End::cancelled;
    reply.description = "the transfer was stopped";
    return reply;
  }
  if (result == CURLE_OK) return reply;
  reply.description = errorText[0] ? errorText : curl_easy_strerror(result);
  if (receiving.stopped) {
    reply.end = EngineReply::End::stopped;
  } else if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
             (result == CURLE_OPERATION_TIMEDOUT && reply.status == 0)) {
    reply.end = EngineReply::End::unreachable;
  } else {
    reply.end = EngineReply::End::brokeOff;
  }
  return reply;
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

std::expected<std::optional<Engine>, std::string> engineFromEnvironment() {
  // Read at start-up, on the main thread: the HTTP client's global set-up is
  // done here, before any other thread could race for it.
  initialiseCurl();
  auto url = platform::environment::nonEmptyVariable("VESSIK_AI_ENGINE_URL");
  auto model = platform::environment::nonEmptyVariable("VESSIK_AI_ENGINE_MODEL");
  if (!url) return std::nullopt;
  if (!isLoopbackUrl(*url)) {
    return std::unexpected(
        "model engine ignored: VESSIK_AI_ENGINE_URL must be an http URL on a loopback address "
        "(127.0.0.0/8, ::1 or localhost)");
  }
  if (!model) {
    return std::unexpected("model engine ignored: VESSIK_AI_ENGINE_MODEL is not set");
  }
  return Engine{.baseUrl = withoutTrailingSolidus(*url),
                .model = *std::move(model),
                .key = platform::environment::nonEmptyVariable("VESSIK_AI_ENGINE_KEY")};
}

}  // namespace platform::model_engine
