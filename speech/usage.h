#pragma once

namespace speech {

// Prints the usage error document on standard output and exits with code 2.
[[noreturn]] void usageFailure();

}  // namespace speech
