#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

// The argument after the first one equal to `name` (compared exactly, the
// command included), whatever it is, even empty; none when `name` is absent
// or comes last.
std::optional<std::string> option(const std::vector<std::string>& arguments, std::string_view name);

}  // namespace speech
