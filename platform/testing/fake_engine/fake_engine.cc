/*
 * Serves a scripted chat-completions API over HTTP on the loopback address. An accept thread
 * starts a detached thread for each connection, which reads one request, answers it by method and
 * path, and closes. The script, counters and last request sit in one State that the threads share
 * under its mutex, with one condition variable for stopping, releases and counts. A chat passes
 * from answerChat(), which takes a slot, to playChat(), which picks the scripted answer, and on to
 * answerStream() or answerPlain(). The destructor sets stopping, shuts the sockets down and waits
 * until the thread count is zero.
 */
#include "platform/testing/fake_engine/fake_engine.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/testing/loopback.h"

namespace testing_support {

using platform::json::KeyOrder;
using platform::json::Value;

// listenFd and port are set before the first thread starts and stay unchanged, so they are read
// without the lock. The fields after the mutex are used under it once the accept thread runs.
struct FakeEngine::State {
  int listenFd = -1;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable changed;  // stopping set, or a connection thread ended
  bool stopping = false;
  // Includes the accept thread, so it is 1 on an idle engine.
  int activeThreads = 0;
  // Connections the destructor has to shut down. A descriptor leaves the set under the same lock
  // that closes it, so a number in here still means that connection.
  std::set<int> openFds;

  Value script;
  // Index into a "chat" array. It may run past the end, and playChat() clamps it.
  std::size_t nextAnswer = 0;
  std::string lastChat;
  std::string lastAuthorization;
  int chatCount = 0;
  int modelCount = 0;
  int releases = 0;  // given and not yet taken by a "hold" step
  int openChats = 0;
  int closedTransfers = 0;
  std::chrono::steady_clock::time_point lastClosedAt;
};

namespace {

using State = FakeEngine::State;

// A string comes back without quotes, so a script can give a body that is not JSON: "oops" is sent
// as the four letters, while an object is written out as JSON. A value that cannot be written
// gives an empty text.
std::string compact(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  auto text = platform::json::write(v, KeyOrder::unordered);
  return text ? *text : std::string();
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error return; otherwise SIGPIPE could end the whole test process.
bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits `ms`, or less when the engine is being destroyed. False when stopping.
bool pause(State& state, std::int64_t ms) {
  std::unique_lock lock(state.mutex);
  // The predicate matters because the same variable is notified for releases and counts, which
  // must not cut a pause short. A negative time counts as zero.
  state.changed.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)),
                         [&] { return state.stopping; });
  return !state.stopping;
}

// Waits until a release is given, and takes it. False when stopping.
bool hold(State& state) {
  std::unique_lock lock(state.mutex);
  state.changed.wait(lock, [&] { return state.stopping || state.releases > 0; });
  if (state.stopping) return false;
  // One release frees one step: with two connections held and one release, one goes on and the
  // other keeps waiting. A release given before its hold step is reached is kept for it.
  --state.releases;
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// A failed send is ignored, because the connection ends after this answer either way.
void respond(int fd, int status, std::string_view body,
             std::string_view type = "application/json; charset=utf-8") {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                    "\r\nContent-Type: " + std::string(type) +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n";
  out += body;
  sendAll(fd, out);
}

// The path has lost its query string, and the body has exactly the length that the request
// declared.
struct Request {
  std::string method;
  std::string path;
  std::string authorization;  // the header's value as sent, or empty
  std::string body;
};

std::string lower(std::string s) {
  // std::tolower is undefined for negative values, so the bytes go in as unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// One HTTP/1.1 request with a Content-Length body; nothing when the peer
// closes early or sends something else.
std::optional<Request> readRequest(int fd) {
  // 64 MiB (67,108,864 bytes). It bounds both a head that never ends and the declared body length.
  constexpr std::size_t limit = 64 << 20;
  std::string buffer;
  char chunk[16384];
  std::size_t headEnd;
  // The head may arrive in pieces, and the last piece may already carry some of the body. headEnd
  // is where the blank line's four bytes start.
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > limit) return std::nullopt;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::istringstream head(buffer.substr(0, headEnd));
  Request request;
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  // "/v1/models?x=1" becomes "/v1/models", so that serve() can compare the end of the path.
  if (auto q = request.path.find('?'); q != std::string::npos) request.path.resize(q);
  std::size_t length = 0;
  bool expectContinue = false;
  while (std::getline(head, line)) {
    // The cut at headEnd took the last header's line ending with it, so that line may have no '\r'
    // to drop.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto name = lower(line.substr(0, colon));
    auto value = line.substr(colon + 1);
    // For a value of blanks only, the search gives npos and erase() empties the string.
    value.erase(0, value.find_first_not_of(" \t"));
    // A missing or non-numeric length reads as 0, which leaves the body empty.
    if (name == "content-length") length = std::strtoull(value.c_str(), nullptr, 10);
    if (name == "expect" && lower(value) == "100-continue") expectContinue = true;
    if (name == "authorization") request.authorization = value;
  }
  if (length > limit) return std::nullopt;
  // A client that sent this header may hold its body back until it gets the interim reply. If body
  // bytes are already here, it is not waiting.
  if (expectContinue && buffer.size() == headEnd + 4) {
    sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  request.body = buffer.substr(headEnd + 4);
  while (request.body.size() < length) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    request.body.append(chunk, static_cast<std::size_t>(n));
  }
  // Drops anything received beyond the declared length, since a connection serves one request.
  request.body.resize(length);
  return request;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Gives null for a missing name or for something that is not an object, so lookups can be chained
// without checks. The result is a copy, which callers go on using after they let go of the lock.
Value member(const Value& object, const char* name) {
  if (object.is_object() && object.contains(name)) return object[name];
  return Value();
}

std::int64_t number(const Value& object, const char* name, std::int64_t fallback) {
  auto v = member(object, name);
  return v.is_number() ? v.get<std::int64_t>() : fallback;
}

void answerModels(State& state, int fd) {
  Value models;
  {
    std::lock_guard lock(state.mutex);
    ++state.modelCount;
    // The copy lets the pause run without the lock, and a setScript() during the delay does not
    // change this answer.
    models = member(state.script, "models");
  }
  if (!pause(state, number(models, "delay_ms", 0))) return;
  int status = static_cast<int>(number(models, "status", 200));
  // A scripted "body" replaces the whole reply, whatever its shape. The list below is built only
  // without one.
  if (models.is_object() && models.contains("body")) {
    respond(fd, status, compact(models["body"]));
    return;
  }
  Value ids = member(models, "ids");
  // No "ids" means a single default model, whereas an empty array gives an empty list.
  if (!ids.is_array()) ids = Value::array({"fake-model"});
  Value list = {{"object", "list"}, {"data", Value::array()}};
  for (const auto& id : ids) {
    list["data"].push_back({{"id", id}, {"object", "model"}, {"created", 0}, {"owned_by", "fake"}});
  }
  respond(fd, status, compact(list));
}

// The steps of a streamed answer, with the shorthand spelled out.
Value stepsOf(const Value& answer) {
  // Explicit events are played as they stand: no role, finish or done step is added to them.
  if (auto events = member(answer, "events"); events.is_array()) return events;
  // {"deltas": ["Hi", " you"]} becomes role, delta "Hi", delta " you", finish "stop", done.
  Value steps = Value::array({{{"role", "assistant"}}});
  for (const auto& d : member(answer, "deltas")) steps.push_back({{"delta", d}});
  // Leaving finish_reason out gives "stop", while an explicit null leaves the finish step out
  // altogether.
  Value finish = answer.is_object() && answer.contains("finish_reason") ? answer["finish_reason"]
                                                                        : Value("stop");
  if (!finish.is_null()) steps.push_back({{"finish", finish}});
  // A missing "done" is null, which differs from false, so the end marker is sent unless the
  // script says false.
  if (member(answer, "done") != Value(false)) steps.push_back({{"done", true}});
  return steps;
}

Value chunk(const std::string& model, Value delta, Value finish) {
  return {{"id", "chatcmpl-fake"},
          {"object", "chat.completion.chunk"},
          {"created", 1700000000},
          {"model", model},
          {"choices", Value::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}};
}

// The blank line ends a server-sent event; without it a client would go on collecting data for the
// same one.
std::string event(const Value& v) { return "data: " + compact(v) + "\n\n"; }

// Folds the steps into one message: the deltas are joined in order and the last finish step wins.
// Steps of other kinds, such as delays or errors, have no effect here.
void answerPlain(int fd, const Value& steps, const std::string& model) {
  std::string content;
  Value finish = "stop";
  for (const auto& step : steps) {
    if (auto d = member(step, "delta"); d.is_string()) content += d.get<std::string>();
    if (auto f = member(step, "finish"); !f.is_null()) finish = f;
  }
  Value reply = {
      {"id", "chatcmpl-fake"},
      {"object", "chat.completion"},
      {"created", 1700000000},
      {"model", model},
      {"choices", Value::array({{{"index", 0},
                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                 {"finish_reason", finish}}})},
      {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}}}};
  respond(fd, 200, compact(reply));
}

// Waits until the client closes `fd`, throwing away whatever it sends. False
// when the engine is being destroyed instead.
bool untilClosed(State& state, int fd) {
  for (;;) {
    pollfd watched{.fd = fd, .events = POLLIN | POLLRDHUP, .revents = 0};
    // The destructor shuts every connection down, which wakes this too.
    int n = ::poll(&watched, 1, -1);
    if (n < 0 && errno == EINTR) continue;
    {
      // Checked before the poll result, because the destructor's shutdown looks just like the
      // client closing and would be counted as a closed transfer.
      std::lock_guard lock(state.mutex);
      if (state.stopping) return false;
    }
    if (n < 0 || (watched.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
    char scratch[4096];
    // What the client sends must be drained, or poll() would return at once each time round.
    // MSG_DONTWAIT keeps a wakeup without data from blocking here.
    ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

// How a streamed answer ended.
enum class Ending { played, closedByClient, stopping };

// `release` frees the answer's slot: before the last bytes that a client
// may take as the end, since it may ask again before this thread goes on.
Ending answerStream(State& state, int fd, const Value& answer, const Value& steps,
                    const std::string& model, const std::function<void()>& release) {
  // With "framing": "close" there is no length and no chunking, so only the end of the connection
  // ends the body.
  bool chunked = member(answer, "framing") != Value("close");
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n";
  head += chunked ? "Transfer-Encoding: chunked\r\n" : "";
  head += "Connection: close\r\n\r\n";
  if (!sendAll(fd, head)) return Ending::closedByClient;
  auto write = [&](const std::string& bytes) {
    if (!chunked) return sendAll(fd, bytes);
    std::ostringstream framed;
    // The chunk size is in hexadecimal: the 14 bytes of the done event go out behind "e\r\n".
    framed << std::hex << bytes.size() << "\r\n" << bytes << "\r\n";
    return sendAll(fd, framed.str());
  };
  // The first kind that matches decides, so a step with both "role" and "delta" sends only its
  // role.
  for (const auto& step : steps) {
    std::string bytes;
    if (auto v = member(step, "role"); !v.is_null()) {
      bytes = event(chunk(model, {{"role", v}}, nullptr));
    } else if (auto d = member(step, "delta"); !d.is_null()) {
      bytes = event(chunk(model, {{"content", d}}, nullptr));
    } else if (auto f = member(step, "finish"); !f.is_null()) {
      bytes = event(chunk(model, Value::object(), f));
    } else if (member(step, "done") == Value(true)) {
      bytes = "data: [DONE]\n\n";
      release();
    } else if (auto e = member(step, "error"); !e.is_null()) {
      bytes = event({{"error", e}});
    } else if (auto r = member(step, "raw"); r.is_string()) {
      bytes = r.get<std::string>();
    } else if (auto p = member(step, "delay_ms"); p.is_number()) {
      if (!pause(state, p.get<std::int64_t>())) return Ending::stopping;
      continue;
    } else if (member(step, "hold") == Value(true)) {
      if (!hold(state)) return Ending::stopping;
      continue;
    } else if (member(step, "drop") == Value(true)) {
      return Ending::played;  // the caller closes without ending the transfer
    } else if (member(step, "until_closed") == Value(true)) {
      return untilClosed(state, fd) ? Ending::closedByClient : Ending::stopping;
    }
    // An unknown step leaves bytes empty and is passed over. Written as a chunk, an empty text
    // would have size 0, which ends a chunked body.
    if (!bytes.empty() && !write(bytes)) return Ending::closedByClient;
  }
  if (chunked) sendAll(fd, "0\r\n\r\n");
  return Ending::played;
}

// The content of the request's last message, when it is a string.
std::string lastContent(const Value& body) {
  Value messages = member(body, "messages");
  if (!messages.is_array() || messages.empty()) return "";
  Value content = member(messages.back(), "content");
  return content.is_string() ? content.get<std::string>() : "";
}

Ending playChat(State& state, int fd, const Request& request, const std::function<void()>& release);

void answerChat(State& state, int fd, const Request& request) {
  bool free;
  {
    std::lock_guard lock(state.mutex);
    auto slots = member(state.script, "slots");
    // Test and increment share one lock, so two requests cannot both take the last slot. With
    // "slots": 1, a second chat gets 503 until the first releases; without a number there is no
    // limit.
    free = !slots.is_number() || state.openChats < slots.get<int>();
    if (free) {
      ++state.openChats;
    } else {
      // Counted here because a refused chat does not reach playChat(). It uses up no scripted
      // answer.
      ++state.chatCount;
      state.lastChat = request.body;
    }
  }
  if (!free) {
    state.changed.notify_all();
    respond(fd, 503,
            R"({"error":{"code":503,"message":"no slot available","type":"unavailable_error"}})");
    return;
  }
  bool released = false;
  auto release = [&] {
    // A streamed answer may release early, and the call after playChat() covers the paths that did
    // not. The flag makes sure openChats drops once for each chat.
    if (std::exchange(released, true)) return;
    std::lock_guard lock(state.mutex);
    --state.openChats;
  };
  Ending ending = playChat(state, fd, request, release);
  release();
  {
    std::lock_guard lock(state.mutex);
    if (ending == Ending::closedByClient) {
      ++state.closedTransfers;
      state.lastClosedAt = std::chrono::steady_clock::now();
    }
  }
  state.changed.notify_all();
}

Ending playChat(State& state, int fd, const Request& request,
                const std::function<void()>& release) {
  // A body that is not JSON becomes null: it is still counted and answered, just with no prompt,
  // model or stream flag.
  auto parsed = platform::json::read(request.body);
  Value body = parsed ? *parsed : Value();
  Value answer;
  Value listed;
  {
    std::lock_guard lock(state.mutex);
    ++state.chatCount;
    state.lastChat = request.body;
    Value chat = member(state.script, "chat");
    listed = member(state.script, "models");
    std::string prompt = lastContent(body);
    bool matched = false;
    // The first entry whose text occurs in the last message wins, so the script's order matters.
    // Such a match does not advance the "chat" array.
    for (const auto& when : member(state.script, "chat_when")) {
      Value text = member(when, "prompt_contains");
      if (text.is_string() && prompt.find(text.get<std::string>()) != std::string::npos) {
        answer = member(when, "answer");
        matched = true;
        break;
      }
    }
    if (!matched && chat.is_array()) {
      // The last answer repeats: with two answers, three requests get indexes 0, 1 and 1. An empty
      // array leaves the answer null, which plays as an empty message that finishes with "stop".
      if (!chat.empty()) answer = chat[std::min(state.nextAnswer, chat.size() - 1)];
      ++state.nextAnswer;
    } else if (!matched) {
      answer = chat;
    }
  }
  state.changed.notify_all();  // for waitForChatRequests()
  std::string asked = member(body, "model").is_string() ? body["model"].get<std::string>() : "";
  // Applies only when the script lists its ids, and then also refuses a request that names no
  // model. The request has already been counted and may have used up an answer from the array.
  if (auto ids = member(listed, "ids");
      ids.is_array() && std::find(ids.begin(), ids.end(), Value(asked)) == ids.end()) {
    auto refusal = Value{{"error",
                          {{"message", "model \"" + asked + "\" not found, try pulling it first"},
                           {"type", "api_error"},
                           {"param", nullptr},
                           {"code", nullptr}}}};
    release();
    respond(fd, 404, compact(refusal));
    return Ending::played;
  }
  // The delay comes before the status is looked at, so scripted errors are late as well.
  if (!pause(state, number(answer, "delay_ms", 0))) return Ending::stopping;
  int status = static_cast<int>(number(answer, "status", 200));
  if (status != 200) {
    release();
    respond(fd, status, compact(member(answer, "body")));
    return Ending::played;
  }
  std::string model = member(body, "model").is_string() ? body["model"].get<std::string>() : "";
  Value steps = stepsOf(answer);
  if (member(body, "stream") == Value(true)) {
    return answerStream(state, fd, answer, steps, model, release);
  }
  // A plain answer waits for the whole of it, and so may its client.
  for (const auto& step : steps) {
    // One such step anywhere means that nothing is sent, not even the deltas before it.
    if (member(step, "until_closed") == Value(true)) {
      return untilClosed(state, fd) ? Ending::closedByClient : Ending::stopping;
    }
  }
  release();
  answerPlain(fd, steps, model);
  return Ending::played;
}

void serve(State& state, int fd) {
  auto request = readRequest(fd);
  if (!request) return;
  Value key;
  {
    std::lock_guard lock(state.mutex);
    // Recorded before the key is checked, so a test can also see the header of a refused request.
    state.lastAuthorization = request->authorization;
    key = member(state.script, "key");
  }
  // The way llama.cpp's server refuses a request without its --api-key.
  if (key.is_string() && request->authorization != "Bearer " + key.get<std::string>()) {
    respond(fd, 401,
            R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})");
    return;
  }
  if (request->method == "GET" && endsWith(request->path, "/models")) {
    answerModels(state, fd);
  } else if (request->method == "POST" && endsWith(request->path, "/chat/completions")) {
    answerChat(state, fd, *request);
  } else if (request->method == "GET" && request->path == "/__release") {
    {
      std::lock_guard lock(state.mutex);
      ++state.releases;
    }
    state.changed.notify_all();
    respond(fd, 200, "{}");
  } else if (request->method == "GET" && request->path == "/__last-request") {
    std::string last;
    // Told apart by the count, because a chat request with an empty body leaves lastChat empty
    // too.
    bool any;
    {
      std::lock_guard lock(state.mutex);
      last = state.lastChat;
      any = state.chatCount > 0;
    }
    if (any) {
      respond(fd, 200, last);
    } else {
      respond(fd, 404, R"({"error":{"message":"no chat request yet","type":"not_found"}})");
    }
  } else {
    respond(fd, 404, R"({"error":{"message":"File Not Found","type":"not_found_error"}})");
  }
}

void connectionThread(std::shared_ptr<State> state, int fd) {
  serve(*state, fd);
  // A half-close first, so that everything written arrives before the end.
  ::shutdown(fd, SHUT_WR);
  {
    std::lock_guard lock(state->mutex);
    // Erased and closed under one lock: once closed, the number can be handed to a new connection,
    // whose entry must not be the one removed.
    state->openFds.erase(fd);
    ::close(fd);
    --state->activeThreads;
  }
  // The destructor may already have seen a count of zero and finished. The thread's own shared_ptr
  // keeps the condition variable alive for this call.
  state->changed.notify_all();
}

void acceptLoop(std::shared_ptr<State> state) {
  for (;;) {
    int fd = ::accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The call was interrupted, or the client left before it was accepted; neither ends the
      // loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::lock_guard lock(state->mutex);
      if (state->stopping) break;
      continue;
    }
    // Sends small events at once instead of holding them back to join later ones, so that scripted
    // delays show at the client.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(state->mutex);
    // This connection came after the destructor went through openFds, so nothing else would shut
    // it down.
    if (state->stopping) {
      ::close(fd);
      break;
    }
    state->openFds.insert(fd);
    // Counted before the thread exists, so the destructor cannot see zero while one is about to
    // start.
    ++state->activeThreads;
    std::thread(connectionThread, state, fd).detach();
  }
  {
    std::lock_guard lock(state->mutex);
    --state->activeThreads;
  }
  state->changed.notify_all();
}

}  // namespace

FakeEngine::FakeEngine(Value script, int port) : state_(std::make_shared<State>()) {
  state_->script = std::move(script);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = loopbackAddress(static_cast<std::uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1024) != 0) {
    // Taken before the close, which may change errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  state_->listenFd = fd;
  // Port 0 asks the system for a free port, so the real number is known only after the bind.
  state_->port = boundPort(fd);
  state_->activeThreads = 1;
  std::thread(acceptLoop, state_).detach();
}

FakeEngine::~FakeEngine() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  // Wakes the blocked accept and every blocked read or write.
  ::shutdown(state_->listenFd, SHUT_RDWR);
  // Only shut down, not closed: each thread still uses its descriptor and closes it itself.
  for (int fd : state_->openFds) ::shutdown(fd, SHUT_RDWR);
  state_->changed.notify_all();
  // Stands in for joining the detached threads. The wait gives up the mutex, which they need in
  // order to count themselves out.
  state_->changed.wait(lock, [&] { return state_->activeThreads == 0; });
  ::close(state_->listenFd);
}

int FakeEngine::port() const { return state_->port; }

void FakeEngine::release() {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->releases;
  }
  state_->changed.notify_all();
}

std::string FakeEngine::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/v1";
}

void FakeEngine::setScript(Value script) {
  std::lock_guard lock(state_->mutex);
  state_->script = std::move(script);
  // The new script starts at its first answer and without leftover releases. The request counts
  // and the last request carry on, so a test that changes scripts has to compare against earlier
  // counts.
  state_->nextAnswer = 0;
  state_->releases = 0;
}

std::string FakeEngine::lastChatRequest() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastChat;
}

int FakeEngine::chatRequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->chatCount;
}

std::string FakeEngine::lastAuthorization() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastAuthorization;
}

int FakeEngine::modelRequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->modelCount;
}

int FakeEngine::closedTransferCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->closedTransfers;
}

bool FakeEngine::waitForChatRequests(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The count runs from construction, so this returns at once when it was reached earlier. A chat
  // counts when it arrives, not when its answer is complete.
  return state_->changed.wait_for(lock, limit, [&] { return state_->chatCount >= count; });
}

bool FakeEngine::waitForClosedTransfers(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->closedTransfers >= count; });
}

std::chrono::steady_clock::time_point FakeEngine::lastClosedTransferAt() const {
  std::lock_guard lock(state_->mutex);
  // The clock's epoch until a first transfer has been closed by its client.
  return state_->lastClosedAt;
}

std::expected<Value, std::string> readScript(const std::filesystem::path& path) {
  auto text = platform::files::readWholeFile(path);
  if (!text) return std::unexpected("cannot read " + path.string());
  auto script = platform::json::read(*text);
  if (!script) return std::unexpected(path.string() + ": " + script.error());
  // Only the outermost shape is checked here; the members are looked at when a request needs them,
  // where a wrong type mostly counts as missing.
  if (!script->is_object()) return std::unexpected(path.string() + ": the script is not an object");
  return script;
}

}  // namespace testing_support
