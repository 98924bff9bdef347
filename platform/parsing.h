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

enum class EmptyPieces { drop, keep };

// The pieces of `text` between occurrences of `separator`, in order, as views
// into `text`. With EmptyPieces::drop only the non-empty ones: "a::b:" gives
// {"a", "b"}. With keep, empty pieces too, except after a final separator,
// which ends the last piece as a line feed ends a line: "a\n\nb\n" gives
// {"a", "", "b"}. The empty text has no pieces.
std::vector<std::string_view> split(std::string_view text, char separator, EmptyPieces empty);

}  // namespace platform::parsing
