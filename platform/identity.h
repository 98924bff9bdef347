#pragma once
// Identifiers and the clock.

#include <cstdint>
#include <string>

namespace platform::identity {

// A random (version 4) UUID in canonical upper-case text,
// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX". Thread-safe.
std::string randomUuid();

// The current time in whole seconds since 1970-01-01 00:00:00 UTC.
std::int64_t nowSeconds();

}  // namespace platform::identity
