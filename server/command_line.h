#pragma once
// The model server's command line: "--port" and a port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The element after the first one equal to `name`, whatever it looks like;
// none when `name` does not occur or is the last element. The scan starts at
// the first element, the program name included.
std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view name);

// A decimal port: an optional single "+" or "-", one or more ASCII digits and
// nothing else, with a value from 0 to 65535 (so "-0" is 0, "08080" is 8080).
std::optional<std::uint16_t> parsePort(std::string_view text);

}  // namespace server
