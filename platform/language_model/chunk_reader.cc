#include "platform/language_model/chunk_reader.h"

#include <vector>

#include "platform/json.h"

namespace platform::language_model {
namespace {

using Value = json::Value;

// Takes nlohmann's parser events and keeps only what Chunk holds. Containers
// that hold nothing of it are passed over.
class ChunkEvents {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  explicit ChunkEvents(Chunk& chunk) : chunk_(chunk) {}

  bool null() { return scalar(Kind::null); }
  bool boolean(bool) { return scalar(Kind::other); }
  bool number_integer(number_integer_t) { return scalar(Kind::other); }
  bool number_unsigned(number_unsigned_t) { return scalar(Kind::other); }
  bool number_float(number_float_t, const string_t&) { return scalar(Kind::other); }
  bool binary(binary_t&) { return scalar(Kind::other); }  // never in JSON text
  bool string(string_t& v) { return scalar(Kind::string, &v); }

  bool start_object(std::size_t) { return open(Kind::object); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (skipped_.inside()) return true;
    switch (places_.back()) {
      case Place::top:
        slot_ = k == "error" ? Slot::error : k == "choices" ? Slot::choices : Slot::none;
        break;
      case Place::choice:
        slot_ = k == "delta" ? Slot::delta : k == "finish_reason" ? Slot::finishReason : Slot::none;
        break;
      case Place::delta:
        slot_ = k == "content" ? Slot::content : Slot::none;
        break;
      case Place::choices:
        break;  // an array has no keys
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  enum class Kind { null, string, other, object, array };
  // The containers that hold something of the chunk.
  enum class Place { top, choices, choice, delta };
  // What the value that comes now is to the chunk.
  enum class Slot { none, error, choices, choice, delta, content, finishReason };

  Slot slot() const {
    if (places_.back() == Place::choices) return chunk_.hasChoice ? Slot::none : Slot::choice;
    return slot_;
  }

  // A value that replaces the one before it under the same key also takes
  // away everything that was read inside the earlier one.
  void forgetChoice() {
    chunk_.hasChoice = false;
    chunk_.finishReason.clear();
    forgetDelta();
  }
  void forgetDelta() {
    chunk_.deltaIsObject = false;
    chunk_.content = Chunk::Content::absent;
    chunk_.text.clear();
  }

  // Records a value of kind `kind` in its slot; false when the chunk is not
  // an object at all.
  bool place(Kind kind, string_t* s = nullptr) {
    if (places_.empty()) return kind == Kind::object;
    switch (slot()) {
      case Slot::none:
        break;
      case Slot::error:
        chunk_.error = true;
        break;
      case Slot::choices:
        forgetChoice();
        chunk_.choices = kind == Kind::array ? Chunk::Choices::array : Chunk::Choices::notArray;
        break;
      case Slot::choice:
        if (kind == Kind::object) chunk_.hasChoice = true;
        break;
      case Slot::delta:
        forgetDelta();
        chunk_.deltaIsObject = kind == Kind::object;
        break;
      case Slot::content:
        chunk_.text.clear();
        chunk_.content = kind == Kind::null     ? Chunk::Content::null
                         : kind == Kind::string ? Chunk::Content::text
                                                : Chunk::Content::other;
        if (s) chunk_.text = std::move(*s);
        break;
      case Slot::finishReason:
        chunk_.finishReason = s ? std::move(*s) : std::string();
        break;
    }
    return true;
  }

  bool scalar(Kind kind, string_t* s = nullptr) {
    if (skipped_.inside()) return true;
    return place(kind, s);
  }

  bool open(Kind kind) {
    if (skipped_.opens()) return true;
    if (places_.empty()) {
      if (kind != Kind::object) return false;
      places_.push_back(Place::top);
      return true;
    }
    Slot s = slot();
    place(kind);
    if (s == Slot::choices && kind == Kind::array) {
      places_.push_back(Place::choices);
    } else if (s == Slot::choice && kind == Kind::object) {
      places_.push_back(Place::choice);
    } else if (s == Slot::delta && kind == Kind::object) {
      places_.push_back(Place::delta);
    } else {
      skipped_.begin();
    }
    return true;
  }

  bool close() {
    if (!skipped_.closes()) places_.pop_back();
    return true;
  }

  Chunk& chunk_;
  std::vector<Place> places_;
  Slot slot_ = Slot::none;
  json::SkippedContainer skipped_;
};

}  // namespace

std::optional<Chunk> readChunk(std::string_view data) {
  // nlohmann's reader takes a NUL byte for the end of its input.
  if (data.find('\0') != std::string_view::npos) return std::nullopt;
  Chunk chunk;
  ChunkEvents events(chunk);
  if (!Value::sax_parse(data.begin(), data.end(), &events)) return std::nullopt;
  return chunk;
}

}  // namespace platform::language_model
