#pragma once
// The program's entry: one command per run, and the reader of its options.

#include <cstdint>
#include <span>
#include <string>

#include "platform/ending.h"

namespace personal_data {

// Runs the command named by the first of `arguments` (the process's
// arguments without the program path): "status", "request", "contacts" or
// "events", compared exactly. Returns the command's ending; with no command,
// the usage line and exit code 2, and for any other word "unknown command "
// and the word, exit code 2. Main thread only.
platform::Ending run(std::span<const std::string> arguments);

// The integer after the first `name` in `arguments`: a decimal with an
// optional sign, 0 to 1500. Anything else, or no value, gives `fallback`.
std::int64_t option(std::span<const std::string> arguments, const std::string& name,
                    std::int64_t fallback);

}  // namespace personal_data
