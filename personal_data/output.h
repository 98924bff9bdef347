#pragma once
// What a command leaves for main to write: its document or the
// not-authorized one.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/ending.h"
#include "platform/json.h"

namespace personal_data {

// `value` as one compact JSON document with sorted keys, for standard output,
// with `exitCode`. A value that cannot be written (text that is not UTF-8)
// gives "{}", without a message.
platform::Ending documentEnding(const platform::json::Value& value, int exitCode = 0);

// {"<key>":[...]} with sorted keys, the same bytes as documentEnding() would
// write, made as it is written: `record(i)` gives the i-th of `count`
// records, or none to leave it out, each written as it comes, so that a
// long list is never held whole, neither as values nor as text.
platform::Ending listEnding(
    std::string key, std::size_t count,
    std::function<std::optional<platform::json::Value>(std::size_t index)> record);

// {"error":"not_authorized"} with exit code 3: what "contacts" and "events"
// give without permission.
platform::Ending notAuthorizedEnding();

}  // namespace personal_data
