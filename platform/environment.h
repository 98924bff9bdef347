#pragma once
// The process environment, the one way into it: each service reads the
// variables it is configured by through these calls, in one place of its own.
//
// Thread-safe as long as nobody changes the environment meanwhile (setenv
// while another thread reads is undefined behaviour in the C library).

#include <optional>
#include <string>

namespace platform::environment {

// The value of the variable `name`; nullopt when it is not set. An empty
// value is a value.
std::optional<std::string> variable(const std::string& name);

// The value of `name` when it is set to something; nullopt when it is unset
// or empty, which most settings treat alike.
std::optional<std::string> nonEmptyVariable(const std::string& name);

}  // namespace platform::environment
