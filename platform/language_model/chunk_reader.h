#pragma once
// What the session reads of one streamed chat-completions chunk, the JSON of
// one event's data, without building the document.
//
// Only these parts of a chunk are looked at: whether it has an "error"
// member, its "choices", and in the first element of "choices" that is an
// object, "delta" with its "content", and "finish_reason". A member named
// twice counts with its last value, as when the whole document is read.
// Pure; safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace platform::language_model {

struct Chunk {
  enum class Choices { absent, notArray, array };
  enum class Content { absent, null, text, other };

  bool error = false;  // an "error" member, whatever its value
  Choices choices = Choices::absent;
  bool hasChoice = false;      // "choices" is an array with an object in it
  bool deltaIsObject = false;  // that object's "delta" is an object
  Content content = Content::absent;
  std::string text;          // the content, when it is a string
  std::string finishReason;  // empty when absent or not a string

  bool operator==(const Chunk&) const = default;
};

// The chunk in `data`, or none when `data` is not one JSON object (malformed,
// another kind of value, something after it, or a NUL byte anywhere).
std::optional<Chunk> readChunk(std::string_view data);

}  // namespace platform::language_model
