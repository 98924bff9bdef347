#pragma once
// The model server's command line: "--port" and a port.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ending.h"

namespace server {

// Runs the server with its arguments (without the program's name): reads the
// port, then serves it (server/startup.h) until the server must end. A bad
// command line ends it at once with the usage line and exit code 2.
platform::Ending run(std::span<const std::string> arguments);

// A decimal port: an optional single "+" or "-", one or more ASCII digits and
// nothing else, with a value from 0 to 65535 (so "-0" is 0, "08080" is 8080).
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace server
