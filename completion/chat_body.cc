#include "completion/chat_body.h"

#include <algorithm>
#include <cstdint>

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

// A container being filled, and the role its members or elements take.
struct Frame {
  Value* value;
  Role role;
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

// Builds the kept values as nlohmann's parser reports them. A container that
// is kept only for its type is placed empty and passed over, so that what
// lies inside costs neither memory nor a frame.
class Selection {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  bool null() { return scalar(Value(nullptr)); }
  bool boolean(bool v) { return scalar(Value(v)); }
  bool number_integer(number_integer_t v) { return scalar(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return scalar(Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return scalar(Value(v)); }
  bool string(string_t& v) { return scalar(Value(std::move(v))); }
  bool binary(binary_t&) { return scalar(Value(nullptr)); }  // never in JSON text

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (!skipped_.inside()) {
      key_ = std::move(k);
      next_ = memberRole(frames_.back().role, key_);
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  Value& root() { return root_; }

 private:
  // The role of the value that comes now.
  Role role() const {
    if (frames_.empty()) return Role::body;
    const Frame& top = frames_.back();
    return top.value->is_object() ? next_ : elementRole(top.role);
  }

  Value* place(Value v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& container = *frames_.back().value;
    if (container.is_array()) {
      container.push_back(std::move(v));
      return &container.back();
    }
    // A repeated key replaces the earlier value, as the full reader does.
    Value& member = container[key_];
    member = std::move(v);
    return &member;
  }

  bool scalar(Value v) {
    if (skipped_.inside() || role() == Role::unused) return true;
    place(std::move(v));
    return true;
  }

  // `container` is an empty object or array. It is entered when its role
  // expects that kind of container, and otherwise kept empty, for its type.
  bool open(Value container) {
    if (skipped_.opens()) return true;
    Role r = role();
    if (r == Role::unused) {
      skipped_.begin();
      return true;
    }
    bool isObject = container.is_object();
    bool entered = isObject ? (r == Role::body || r == Role::message || r == Role::part)
                            : (r == Role::messages || r == Role::content);
    Value* placed = place(std::move(container));
    if (entered) {
      frames_.push_back({placed, r});
    } else {
      skipped_.begin();
    }
    return true;
  }

  bool close() {
    if (!skipped_.closes()) frames_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Frame> frames_;
  std::string key_;
  Role next_ = Role::unused;
  platform::json::SkippedContainer skipped_;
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
  Selection selection;
  if (!Value::sax_parse(text.begin(), text.end(), &selection)) {
    return std::unexpected("malformed JSON");
  }
  Value& root = selection.root();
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
