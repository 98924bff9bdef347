#include "platform/language_model/chunk_reader.h"

#include "platform/json_selection.h"

namespace platform::language_model {
namespace {

using json::JsonKind;

// Keeps only what Chunk holds. Containers that hold nothing of it are passed
// over.
class ChunkSelector {
 public:
  // The containers that hold something of the chunk.
  enum class Frame { top, choices, choice, delta };
  // What the value that comes now is to the chunk.
  enum class Slot { none, top, error, choices, choice, delta, content, finishReason };

  explicit ChunkSelector(Chunk& chunk) : chunk_(chunk) {}

  bool acceptsTop(JsonKind kind) const { return kind == JsonKind::object; }
  Slot topSlot() const { return Slot::top; }

  Slot memberSlot(Frame container, const std::string& key) const {
    switch (container) {
      case Frame::top:
        return key == "error" ? Slot::error : key == "choices" ? Slot::choices : Slot::none;
      case Frame::choice:
        return key == "delta" ? Slot::delta : key == "finish_reason" ? Slot::finishReason
                                                                      : Slot::none;
      case Frame::delta:
        return key == "content" ? Slot::content : Slot::none;
      case Frame::choices:
        break;  // an array has no keys
    }
    return Slot::none;
  }

  // Only the first object in "choices" is the chunk's.
  Slot elementSlot(Frame) const { return chunk_.hasChoice ? Slot::none : Slot::choice; }

  void scalar(Frame*, Slot slot, std::nullptr_t) { place(slot, JsonKind::null); }
  void scalar(Frame*, Slot slot, std::string& s) { place(slot, JsonKind::string, &s); }
  // A boolean or a number: to the chunk, only neither null nor a string.
  template <class T>
  void scalar(Frame*, Slot slot, T) {
    place(slot, JsonKind::number);
  }

  std::optional<Frame> open(Frame*, Slot slot, JsonKind kind) {
    place(slot, kind);
    bool object = kind == JsonKind::object;
    switch (slot) {
      case Slot::top:
        return Frame::top;
      case Slot::choices:
        if (kind == JsonKind::array) return Frame::choices;
        break;
      case Slot::choice:
        if (object) return Frame::choice;
        break;
      case Slot::delta:
        if (object) return Frame::delta;
        break;
      default:
        break;
    }
    return std::nullopt;
  }

 private:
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

  // Records a value of kind `kind` in its slot.
  void place(Slot slot, JsonKind kind, std::string* s = nullptr) {
    switch (slot) {
      case Slot::none:
      case Slot::top:
        break;
      case Slot::error:
        chunk_.error = true;
        break;
      case Slot::choices:
        forgetChoice();
        chunk_.choices = kind == JsonKind::array ? Chunk::Choices::array : Chunk::Choices::notArray;
        break;
      case Slot::choice:
        if (kind == JsonKind::object) chunk_.hasChoice = true;
        break;
      case Slot::delta:
        forgetDelta();
        chunk_.deltaIsObject = kind == JsonKind::object;
        break;
      case Slot::content:
        chunk_.text.clear();
        chunk_.content = kind == JsonKind::null     ? Chunk::Content::null
                         : kind == JsonKind::string ? Chunk::Content::text
                                                    : Chunk::Content::other;
        if (s) chunk_.text = std::move(*s);
        break;
      case Slot::finishReason:
        chunk_.finishReason = s ? std::move(*s) : std::string();
        break;
    }
  }

  Chunk& chunk_;
};

}  // namespace

std::optional<Chunk> readChunk(std::string_view data) {
  Chunk chunk;
  ChunkSelector selector(chunk);
  if (!json::readSelected(data, selector)) return std::nullopt;
  return chunk;
}

}  // namespace platform::language_model
