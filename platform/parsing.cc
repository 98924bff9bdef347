/*
 * Both functions turn caller-supplied text into an optional value by checking first and converting
 * last, so input that fails a check gives nullopt.
 */
#include "platform/parsing.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace platform::parsing {

std::optional<std::int64_t> decimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only one sign was removed, so "+-5" still holds a non-digit here, and a lone "-" is now empty.
  if (text.empty() || !std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // The magnitude is read unsigned so that the most negative value fits too.
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits beyond the unsigned 64-bit range end here as an error.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > maxPositive + 1) return std::nullopt;
  // 9223372036854775808 has no positive signed counterpart to negate, so "-9223372036854775808" is
  // answered directly.
  if (magnitude == maxPositive + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::optional<std::string> valueAfter(std::span<const std::string> arguments,
                                      std::string_view name) {
  auto found = std::find(arguments.begin(), arguments.end(), name);
  // The end test must come first, since std::next may not step past the end. The following
  // argument is taken whatever it looks like, even another option's name.
  if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
  return *std::next(found);
}

}  // namespace platform::parsing
