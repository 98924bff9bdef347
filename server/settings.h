#pragma once
// The model server's process-wide settings. Start-up writes them once, before
// the listener accepts anything; afterwards they are only read, from any
// thread, without locking.

#include <string>

#include "completion/chat_completions.h"

namespace server {

// The model identifier shown in the model list and in every completion.
using completion::modelId;

// The access key from VESSIK_AI_KEY, unchanged; empty when the variable is absent.
const std::string& apiKey();
void setApiKey(std::string key);

}  // namespace server
