#pragma once
// The process's arguments without the program path. Dispatch takes the
// command off the front; `request` reads the kind and `option` searches the
// rest. Written once by dispatch, on the main thread, before any command runs.

#include <string>
#include <vector>

namespace personal_data {

extern std::vector<std::string> arguments;

}  // namespace personal_data
