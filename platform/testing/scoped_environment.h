#pragma once
// Environment variables that a test sets for a while.

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Variables to set (a value) or to unset (nullopt), for this process or for
// a child (RunOptions::env).
using Env = std::map<std::string, std::optional<std::string>>;

// Applies `changes` to this process's environment, and puts every variable it
// changed back as it was (set to its old value, or unset) when it goes out of
// scope. A change of TZ reaches the C library's local time at once, both
// ways. Only for a test with no other thread running: changing the
// environment while another thread reads it is undefined behaviour.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const Env& changes);
  // For a list written out in the call, where a lone pair of two literals
  // would otherwise read as a pair of iterators.
  ScopedEnvironment(std::initializer_list<Env::value_type> changes)
      : ScopedEnvironment(Env(changes)) {}
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testing_support
