// The event stream and the chunk reader on any bytes: nothing crashes, the
// events do not depend on how the bytes are split between two reads, and
// each event's chunk reads exactly as it does from the whole document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/language_model/chunk_reader.h"
#include "platform/language_model/event_stream.h"

namespace {

using platform::json::Value;
using platform::language_model::Chunk;
using platform::language_model::Event;

// The chunk as the whole document shows it: the reading that the chunk
// reader stands for.
std::optional<Chunk> fromDocument(std::string_view data) {
  auto parsed = platform::json::read(data);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Value& v = *parsed;
  Chunk c;
  c.error = v.contains("error");
  auto choices = v.find("choices");
  if (choices == v.end()) return c;
  if (!choices->is_array()) {
    c.choices = Chunk::Choices::notArray;
    return c;
  }
  c.choices = Chunk::Choices::array;
  for (const auto& first : *choices) {
    if (!first.is_object()) continue;
    c.hasChoice = true;
    if (auto delta = first.find("delta"); delta != first.end() && delta->is_object()) {
      c.deltaIsObject = true;
      auto content = delta->find("content");
      if (content == delta->end()) {
        c.content = Chunk::Content::absent;
      } else if (content->is_null()) {
        c.content = Chunk::Content::null;
      } else if (content->is_string()) {
        c.content = Chunk::Content::text;
        c.text = content->get<std::string>();
      } else {
        c.content = Chunk::Content::other;
      }
    }
    if (auto reason = first.find("finish_reason"); reason != first.end() && reason->is_string()) {
      c.finishReason = reason->get<std::string>();
    }
    break;
  }
  return c;
}

struct Seen {
  std::string data;
  bool error;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> events(std::string_view bytes, std::size_t split) {
  platform::language_model::EventStream stream;
  std::vector<Seen> out;
  auto keep = [&](const Event& e) {
    out.push_back({e.data, e.error});
    return true;
  };
  stream.feed(bytes.substr(0, split), keep);
  stream.feed(bytes.substr(split), keep);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The whole input is also one event's data, so that the chunk reader sees
  // every byte sequence, not only those that survive the event framing.
  if (platform::language_model::readChunk(bytes) != fromDocument(bytes)) std::abort();

  auto whole = events(bytes, bytes.size());
  std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  if (events(bytes, split) != whole) std::abort();
  for (const auto& e : whole) {
    if (platform::language_model::readChunk(e.data) != fromDocument(e.data)) std::abort();
  }
  return 0;
}
