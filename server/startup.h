#pragma once
// Start-up and lifetime of vessik-apple-intelligence.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/ending.h"

namespace server {

// Runs the server with the whole argument list (the program name first):
// reads the port and the access key, arms the parent watch, starts the
// listener and runs the main loop. Returns only when the server must end:
// 0 when the parent is gone, 1 when the listener cannot be created or fails,
// 2 for a bad command line. The ending has no output (standard output
// carries only ready lines) and its error is the message line, if any. Other
// threads keep running until the process exits, which the caller does at once.
platform::Ending run(const std::vector<std::string>& arguments);

// Creates the listener on 127.0.0.1 and `port` and starts it on the main
// queue, with the accept step and the state handler that writes the ready
// line for `port` (and ends the main loop of run() when the listener fails).
// Gives the port bound (the system's choice for 0), or the system's
// description of why it cannot listen. The main queue must be run for
// anything to happen.
std::expected<std::uint16_t, std::string> startListening(std::uint16_t port);

}  // namespace server
