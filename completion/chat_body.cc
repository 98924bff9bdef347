#include "completion/chat_body.h"

#include <algorithm>
#include <cstdint>

#include "platform/json_selection.h"

namespace completion {
namespace {

using platform::json::Value;

// What a value is to the endpoint, by where it stands in the body.
enum class Role {
  body,      // the whole body
  messages,  // the top-level "messages"
  message,   // one element of "messages"
  content,   // a message's "content"
  part,      // one element of an array "content"
  leaf,      // a value whose contents are never looked at, only its type or value
  unused,    // a value never looked at: left out
};

Role memberRole(Role container, std::string_view key) {
  switch (container) {
    case Role::body:
      if (key == "messages") return Role::messages;
      if (key == "temperature" || key == "stream") return Role::leaf;
      return Role::unused;
    case Role::message:
      if (key == "role") return Role::leaf;
      if (key == "content") return Role::content;
      return Role::unused;
    case Role::part:
      return key == "text" ? Role::leaf : Role::unused;
    default:
      return Role::unused;
  }
}

Role elementRole(Role container) {
  switch (container) {
    case Role::messages:
      return Role::message;
    case Role::content:
      return Role::part;
    default:
      return Role::leaf;
  }
}

// Builds the kept values. A container that is kept only for its type is
// placed empty and passed over, so that what lies inside costs nothing.
class BodySelector {
 public:
  using Slot = Role;
  // A container being filled, and the role it has.
  struct Frame {
    Value* value;
    Role role;
  };

  bool acceptsTop(platform::json::JsonKind) const { return true; }
  Slot topSlot() const { return Role::body; }
  Slot memberSlot(const Frame& container, std::string& key) {
    key_ = std::move(key);
    return memberRole(container.role, key_);
  }
  Slot elementSlot(const Frame& container) const { return elementRole(container.role); }

  void scalar(Frame* parent, Role role, std::string& v) {
    if (role != Role::unused) place(parent, Value(std::move(v)));
  }
  template <class T>
  void scalar(Frame* parent, Role role, T v) {
    if (role != Role::unused) place(parent, Value(v));
  }

  // Entered when its role expects that kind of container, and otherwise kept
  // empty, for its type.
  std::optional<Frame> open(Frame* parent, Role role, platform::json::JsonKind kind) {
    if (role == Role::unused) return std::nullopt;
    bool isObject = kind == platform::json::JsonKind::object;
    bool entered = isObject ? (role == Role::body || role == Role::message || role == Role::part)
                            : (role == Role::messages || role == Role::content);
    Value* placed = place(parent, isObject ? Value::object() : Value::array());
    if (!entered) return std::nullopt;
    return Frame{placed, role};
  }

  Value& root() { return root_; }

 private:
  Value* place(Frame* parent, Value v) {
    if (parent == nullptr) {
      root_ = std::move(v);
      return &root_;
    }
    Value& container = *parent->value;
    if (container.is_array()) {
      container.push_back(std::move(v));
      return &container.back();
    }
    // A repeated key replaces the earlier value, as the full reader does.
    Value& member = container[key_];
    member = std::move(v);
    return &member;
  }

  Value root_;
  std::string key_;
};

const Value* messages(const Value& body) {
  if (!body.is_object()) return nullptr;
  auto found = body.find("messages");
  if (found == body.end() || !found->is_array()) return nullptr;
  bool allObjects =
      std::all_of(found->begin(), found->end(), [](const Value& m) { return m.is_object(); });
  return allObjects ? &*found : nullptr;
}

std::optional<double> temperature(const Value& body) {
  auto found = body.find("temperature");
  if (found == body.end()) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>() ? 1.0 : 0.0;
  if (found->is_number()) return found->get<double>();
  return std::nullopt;
}

bool streamed(const Value& body) {
  auto found = body.find("stream");
  if (found == body.end()) return false;
  if (found->is_boolean()) return found->get<bool>();
  return found->is_number() && found->get<double>() == 1.0;
}

}  // namespace

std::expected<Value, std::string> readChatBody(std::string_view text) {
  // The full reader's refusals: a NUL byte (its check is cheap), malformed
  // text, a top level that is not an object or an array. Malformed text is
  // not read again for the reason, which would build the whole body.
  if (text.find('\0') != std::string_view::npos) return platform::json::read(text);
  BodySelector selector;
  if (!platform::json::readSelected(text, selector)) return std::unexpected("malformed JSON");
  Value& root = selector.root();
  if (!root.is_object() && !root.is_array()) {
    return std::unexpected("top-level value is not an object or an array");
  }
  return std::move(root);
}

std::optional<ChatRequest> chatRequest(const std::expected<Value, std::string>& body) {
  if (!body) return std::nullopt;
  const Value* list = messages(*body);
  if (list == nullptr) return std::nullopt;
  ChatRequest request;
  request.turns.reserve(list->size());
  for (const auto& message : *list) request.turns.push_back(turn(message));
  request.temperature = temperature(*body);
  request.stream = streamed(*body);
  return request;
}

}  // namespace completion
