#pragma once
// Start-up and lifetime of vessik-apple-intelligence.

#include <cstdint>
#include <expected>
#include <string>

#include "platform/ending.h"
#include "server/settings.h"

namespace server {

// Serves `port` with the settings `given`: makes them the process's settings, arms the
// parent watch, says on standard error why an engine is ignored if one is,
// starts the listener and runs the main loop. Returns only when the server
// must end: 0 when the parent is gone, 1 when the listener cannot be created
// or fails. The ending has no output (standard output carries only ready
// lines) and its error is the message line, if any. Other threads keep
// running until the process exits, which the caller does at once.
platform::Ending serve(std::uint16_t port, Settings given);

// Creates the listener on 127.0.0.1 and `port` and starts it on the main
// queue, with the accept step and the state handler that writes the ready
// line for `port` (and ends the main loop of serve() when the listener fails).
// Gives the port bound (the system's choice for 0), or the system's
// description of why it cannot listen. The main queue must be run for
// anything to happen.
std::expected<std::uint16_t, std::string> startListening(std::uint16_t port);

}  // namespace server
