#pragma once
// The JSON writer and reader that every program uses.
//
// Writing is compact UTF-8 with the solidus written as "\/". A value that
// cannot be written (a string that is not valid UTF-8, a number that is not
// finite) makes write() fail as a whole: no partial document is ever returned.
// Reading accepts only an object or an array at the top level.
//
// All functions are pure and may be called from any thread.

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

}  // namespace platform::json
