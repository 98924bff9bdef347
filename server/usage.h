#pragma once

namespace server {

// Writes the usage line to standard error and exits with code 2.
[[noreturn]] void usageFailure();

}  // namespace server
