#pragma once

namespace personal_data {

// Writes the usage line to standard error and exits with code 2.
[[noreturn]] void usageFailure();

}  // namespace personal_data
