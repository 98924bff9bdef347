/*
 * Keeps the process's one Settings object in a function-local static. Reading the environment only
 * builds a value; settings() gives the defaults until setSettings moves one in.
 */
#include "server/settings.h"

#include "platform/environment.h"
#include "platform/model_engine/engine.h"

namespace server {
namespace {

Settings& current() {
  static Settings value;
  return value;
}

}  // namespace

Settings settingsFromEnvironment() {
  Settings read;
  read.apiKey = platform::environment::variable("VESSIK_AI_KEY").value_or("");
  auto engine = platform::model_engine::engineFromEnvironment();
  if (engine) {
    read.engine = std::move(*engine);
  } else {
    // An engine error does not fail the read: `engine` keeps its default.
    read.engineIgnored = engine.error() + "\n";
  }
  return read;
}

const Settings& settings() { return current(); }
void setSettings(Settings value) { current() = std::move(value); }

}  // namespace server
