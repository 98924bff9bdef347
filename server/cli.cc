#include "server/cli.h"

#include "platform/parsing.h"
#include "server/settings.h"
#include "server/startup.h"

namespace server {

constexpr std::string_view usageLine = "usage: vessik-apple-intelligence --port <port>";

std::optional<std::uint16_t> parsePort(std::string_view text) {
  auto value = platform::parsing::decimalInteger(text);
  // Refused, never wrapped; "-0" is still 0.
  if (!value || *value < 0 || *value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

platform::Ending run(std::span<const std::string> arguments) {
  const platform::Ending usage = platform::failure(usageLine, 2);
  auto value = platform::parsing::valueAfter(arguments, "--port");
  if (!value) return usage;
  // Every number the parser accepts is a usable port here; 0 lets the system choose.
  auto port = parsePort(*value);
  if (!port) return usage;
  return serve(*port, settingsFromEnvironment());
}

}  // namespace server
