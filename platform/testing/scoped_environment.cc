/*
 * Records the old value of each variable before changing it, and the destructor replays that
 * record. The C library is told of a new zone only when TZ is among the names.
 */
#include "platform/testing/scoped_environment.h"

#include <stdlib.h>
#include <time.h>

#include "platform/environment.h"

namespace testing_support {
namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
  // An empty string is still a value and is set as such; only nullopt removes the variable.
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const Env& changes) {
  for (const auto& [name, value] : changes) {
    saved_.emplace_back(name, platform::environment::variable(name));
    apply(name, value);
  }
  // localtime_r need not look at TZ again by itself, so the new zone is loaded here.
  if (changes.contains("TZ")) ::tzset();
}

ScopedEnvironment::~ScopedEnvironment() {
  bool zone = false;
  for (const auto& [name, value] : saved_) {
    apply(name, value);
    zone = zone || name == "TZ";
  }
  if (zone) ::tzset();
}

}  // namespace testing_support
