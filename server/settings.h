#pragma once
// The model server's process-wide settings. Start-up reads them once, before
// the listener accepts anything; afterwards they are only read, from any
// thread, without locking.

#include <string>

#include "completion/availability.h"
#include "completion/chat_completions.h"

namespace server {

// The model identifier shown in the model list and in every completion.
using completion::modelId;

struct Settings {
  std::string apiKey;                // from VESSIK_AI_KEY, unchanged; empty when it is absent
  completion::EngineSetting engine;  // the engine that plays the model, or none
  // Why the engine that the environment names is not used, as a line with
  // its line feed; empty when there is nothing to say.
  std::string engineIgnored;
};

// The settings the environment gives: the one place that reads it.
Settings settingsFromEnvironment();

const Settings& settings();
void setSettings(Settings value);

}  // namespace server
