#pragma once
// The JSON writer and reader that every program uses.
//
// Writing is compact UTF-8 with the solidus written as "\/". A value that
// cannot be written (a string that is not valid UTF-8, a number that is not
// finite) makes write() fail as a whole: no partial document is ever returned.
// Reading accepts only an object or an array at the top level.
//
// All functions are pure and may be called from any thread.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace platform::json {

// Members keep the order in which they were inserted; KeyOrder::sorted
// reorders them when writing.
using Value = nlohmann::ordered_json;

enum class KeyOrder {
  sorted,     // members of every object in ascending byte order of their keys
  unordered,  // no order promised (we write them in insertion order)
};

// The compact text of `value`, or a description of why it cannot be written.
std::expected<std::string, std::string> write(const Value& value, KeyOrder order);

// Appends `s` as write() writes a string, quotes included, for callers that
// put a document together from fixed text. False, with nothing appended, when
// `s` is not valid UTF-8.
[[nodiscard]] bool appendString(std::string& out, std::string_view s);

// The value of `text`, or a description of the error. A top-level scalar
// (number, string, boolean, null) is refused.
std::expected<Value, std::string> read(std::string_view text);

// For an event reader (nlohmann's SAX) that keeps only some members: passes
// over a container it has no use for, and everything inside it, by counting
// how deep inside it the events are, so that it costs no memory.
class SkippedContainer {
 public:
  // Within the container being passed over: keys and scalars are ignored.
  bool inside() const { return depth_ > 0; }
  // The container that has just opened is to be passed over.
  void begin() { depth_ = 1; }
  // A container opens; true when it lies within the one passed over.
  bool opens() {
    if (depth_ == 0) return false;
    ++depth_;
    return true;
  }
  // A container closes; true when it is the one passed over or lies within it.
  bool closes() {
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }

 private:
  std::size_t depth_ = 0;
};

}  // namespace platform::json
