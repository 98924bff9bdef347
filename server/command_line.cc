/*
 * Looks up an option's value among the arguments and turns decimal text into a port, leaving both
 * the scan and the number syntax to platform::parsing and adding only the port's range.
 */
#include "server/command_line.h"

#include "platform/parsing.h"

namespace server {

std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view name) {
  return platform::parsing::valueAfter(arguments, name);
}

std::optional<std::uint16_t> parsePort(std::string_view text) {
  auto value = platform::parsing::decimalInteger(text);
  // Refused, never wrapped; "-0" is still 0.
  if (!value || *value < 0 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

}  // namespace server
