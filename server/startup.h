#pragma once
// Start-up and lifetime of vessik-apple-intelligence.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace server {

// Runs the server with the whole argument list (the program name first):
// reads the port and the access key, arms the parent watch, starts the
// listener and runs the main loop. Never returns: exits 0 when the parent is
// gone, 1 when the listener cannot be created or fails, 2 for a bad command line.
[[noreturn]] void run(const std::vector<std::string>& arguments);

// Creates the listener on 127.0.0.1 and `port` and starts it on the main
// queue, with the accept step and the state handler that writes the ready
// line for `port` (and exits 1 when the listener fails). Gives the port
// bound (the system's choice for 0), or the system's description of why it
// cannot listen. The main queue must be run for anything to happen.
std::expected<std::uint16_t, std::string> startListening(std::uint16_t port);

}  // namespace server
