#pragma once
// The program's entry: one command per run.

#include <string>
#include <vector>

#include "platform/ending.h"

namespace personal_data {

// Runs the command named by the first of `arguments` (the process's
// arguments without the program path): "status", "request", "contacts" or
// "events", compared exactly. Returns the command's ending; with no command,
// the usage line and exit code 2, and for any other word "unknown command "
// and the word, exit code 2. Main thread only.
platform::Ending run(const std::vector<std::string>& arguments);

}  // namespace personal_data
