#pragma once
// The program's entry: one command per run.

namespace personal_data {

// Runs the command named by the first argument ("status", "request",
// "contacts" or "events", compared exactly) and exits: 0 when it completes,
// 2 with the usage line when there is no command or "unknown command " and
// the command when it is not one of them. The commands may exit with 1 or 3.
[[noreturn]] void run(int argc, char** argv);

}  // namespace personal_data
