#include "platform/model_engine/model_availability.h"

#include <memory>
#include <mutex>
#include <string>

#include "platform/json.h"
#include "platform/model_engine/engine.h"

namespace platform::model_engine {
namespace {

// A model list larger than this is not a model list.
constexpr std::size_t maxListBytes = 4 * 1024 * 1024;

const Availability notEnabled{.reason = UnavailableReason::appleIntelligenceNotEnabled};
const Availability notReady{.reason = UnavailableReason::modelNotReady};
const Availability unusable{.reason = UnavailableReason::other};

// The tag an engine may add to a name given without one.
constexpr std::string_view defaultTag = ":latest";

// The latest fetch, shared by every request's thread.
struct Remembered {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> fetchedAt;  // none: not to be reused
  Availability availability;
  std::string configured;   // the name the listed id was found for
  std::string listedModel;  // kept across failures, for modelToAsk()
};

Remembered& remembered() {
  static auto* r = new Remembered;  // never destroyed: request threads outlive main
  return *r;
}

void remember(const Availability& a, std::string_view configured,
              std::chrono::steady_clock::time_point at) {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  r.availability = a;
  r.fetchedAt = a.available ? std::optional(at) : std::nullopt;
  if (a.available) {
    r.configured = configured;
    r.listedModel = a.listedModel;
  }
}

}  // namespace

Availability availabilityFromModelList(long status, std::string_view body, std::string_view model) {
  if (status == 503) return notReady;
  if (status != 200) return unusable;
  auto list = json::read(body);
  if (!list || !list->is_object()) return unusable;
  auto data = list->find("data");
  if (data == list->end() || !data->is_array()) return unusable;
  bool untagged = model.find(':') == std::string_view::npos;
  std::string tagged = std::string(model) + std::string(defaultTag);
  std::optional<std::string> found;
  for (const auto& entry : *data) {
    if (!entry.is_object()) return unusable;
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    const auto& text = id->get_ref<const std::string&>();
    // The exact name wins over its tagged form, wherever each stands.
    if (text == model) {
      found = text;
    } else if (untagged && text == tagged && !found) {
      found = text;
    }
  }
  if (!found) {
    // Gathered only now: a list that holds the model needs none of its ids.
    Availability absent = notReady;
    auto& ids = absent.othersListed.emplace();
    for (const auto& entry : *data) {
      auto id = entry.find("id");
      if (id != entry.end() && id->is_string()) ids.push_back(id->get_ref<const std::string&>());
    }
    return absent;
  }
  return {.available = true, .listedModel = *found};
}

std::optional<std::string> missingModelLine(const Engine& engine,
                                            const Availability& availability) {
  if (availability.available || !availability.othersListed) return std::nullopt;
  // A few names are enough to recognise one's model; an engine may hold many.
  constexpr std::size_t shown = 20;
  const auto& ids = *availability.othersListed;
  auto quoted = [](std::string_view text) {
    std::string out;
    if (!json::appendString(out, text)) out = "\"?\"";  // not UTF-8
    return out;
  };
  // The URL is left out: it may carry a user's password.
  std::string line = "model engine does not list the model " + quoted(engine.model) +
                     " that VESSIK_AI_ENGINE_MODEL names; ";
  if (ids.empty()) return line + "it lists no models";
  line += ids.size() == 1 ? "it lists " : "it lists these " + std::to_string(ids.size()) + ": ";
  for (std::size_t i = 0; i < ids.size() && i < shown; ++i) {
    if (i > 0) line += ", ";
    line += quoted(ids[i]);
  }
  if (ids.size() > shown) line += ", ...";
  return line;
}

namespace {

Availability fetch(const Engine& engine, std::chrono::milliseconds limit) {
  std::string body;
  bool tooLarge = false;
  auto reply = callEngine(engine, {.path = "/models", .timeouts = {.connect = limit, .whole = limit}},
                          [&](long, std::string_view bytes) {
                            if (body.size() + bytes.size() > maxListBytes) {
                              tooLarge = true;
                              return false;
                            }
                            body.append(bytes);
                            return true;
                          });
  if (!reply || tooLarge) return unusable;
  // Not reachable, refused or too slow: the engine may still be starting.
  if (reply->end != EngineReply::End::complete) return notReady;
  return availabilityFromModelList(reply->status, body, engine.model);
}

}  // namespace

Availability availability(const std::optional<Engine>& engine, std::chrono::milliseconds limit) {
  if (!engine) return notEnabled;
  auto start = std::chrono::steady_clock::now();
  Availability a = fetch(*engine, limit);
  remember(a, engine->model, start);
  return a;
}

std::optional<Availability> reusableAvailability(const std::optional<Engine>& engine,
                                                 std::chrono::steady_clock::time_point now) {
  if (!engine) return notEnabled;
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  // Measured from the start of the fetch, so that a slow answer is not
  // reused for longer than the limit says.
  if (r.fetchedAt && now >= *r.fetchedAt && now - *r.fetchedAt < reuseLimit) {
    return r.availability;
  }
  return std::nullopt;
}

Availability recentAvailability(const std::optional<Engine>& engine,
                                std::chrono::steady_clock::time_point now) {
  if (auto known = reusableAvailability(engine, now)) return *known;
  Availability a = fetch(*engine, listLimit);
  remember(a, engine->model, now);
  return a;
}

bool lastFetchFoundModel() {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  return r.availability.available;
}

void forgetAvailability() {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  r.fetchedAt.reset();
}

std::string modelToAsk(std::string_view configured) {
  auto& r = remembered();
  std::lock_guard lock(r.mutex);
  if (!r.listedModel.empty() && r.configured == configured) return r.listedModel;
  return std::string(configured);
}

}  // namespace platform::model_engine
