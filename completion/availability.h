#pragma once
// The availability word: whether the model can be used on this machine now.

#include <string>

namespace completion {

// "available", or the reason it is not: "unsupported_os",
// "device_not_eligible", "not_enabled", "model_not_ready" or "unavailable".
// Asks the model afresh on every call (the word may change while the server
// runs) and keeps no state. Safe from any thread; blocks the caller while the
// model engine is asked, at most about two seconds.
std::string availability();

}  // namespace completion
