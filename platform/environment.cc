/*
 * Reads variables through getenv; nonEmptyVariable filters the result of variable.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace platform::environment {

std::optional<std::string> variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  // Copied, since a later change to the environment may invalidate the pointer.
  return std::string(value);
}

std::optional<std::string> nonEmptyVariable(const std::string& name) {
  auto value = variable(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace platform::environment
