/*
 * Adapts a vector of arguments to platform::parsing::valueAfter, which does the whole search.
 */
#include "speech/option.h"

#include "platform/parsing.h"

namespace speech {

std::optional<std::string> option(const std::vector<std::string>& arguments,
                                  std::string_view name) {
  return platform::parsing::valueAfter(arguments, name);
}

}  // namespace speech
