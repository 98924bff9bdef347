#pragma once
// Reading numbers and options from the command line and from protocol text.
// Pure functions, safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::parsing {

// An optional "+" or "-", then one or more ASCII digits, within the signed
// 64-bit range. Anything else (blanks, other signs, a lone sign, digits of
// other scripts, a value out of range) gives nullopt, never a wrapped value.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// The argument right after the first one equal to `name`; nullopt when `name`
// is absent or is the last argument.
std::optional<std::string> valueAfter(std::span<const std::string> arguments,
                                      std::string_view name);

}  // namespace platform::parsing
