#include "speech/option.h"

#include <algorithm>

namespace speech {

std::optional<std::string> option(const std::vector<std::string>& arguments,
                                  std::string_view name) {
  auto found = std::find(arguments.begin(), arguments.end(), name);
  if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
  return *std::next(found);
}

}  // namespace speech
