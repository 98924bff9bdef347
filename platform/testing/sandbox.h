#pragma once
// An isolated user for the programs under test, so that nothing of the
// developer's own account (settings, permissions, address books, calendars,
// speech models, locale, time zone, graphical session, desktop store) reaches
// a test, and nothing a test does reaches the account.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/testing/scoped_environment.h"
#include "platform/testing/temp_dir.h"

namespace testing_support {

// Everything lives below one temporary directory, removed with the sandbox:
//   home/     the user's settings (XDG_CONFIG_HOME), with vessik/permissions
//   etc/      the administrator's settings (XDG_CONFIG_DIRS)
//   user/     the home folder (HOME), empty
//   bin/      the only folder on PATH, where a test may put stand-in programs
//   contacts/ and calendars/, the card and calendar collections
struct Sandbox {
  Sandbox();

  // Writes the user's decisions and, when given, the administrator's policy,
  // each as the store's lines ("speech=authorized\n").
  void decide(std::string_view userLines, std::string_view policyLines = {}) const;
  std::filesystem::path decisionsFile() const;  // the user's decisions
  std::string decisions() const;                // their bytes now; empty when none

  std::filesystem::path bin() const { return dir.path() / "bin"; }

  // The environment of a program run as this user: the folders above, no
  // graphical session to ask in, a session bus that is not there (so no
  // desktop store), no speech model folders of the user's, US English
  // (LANG=en_US.UTF-8, and LANGUAGE, LC_ALL and LC_MESSAGES unset) and the
  // time zone below. A test changes what else it needs on the copy it gets.
  Env env() const;

  TempDir dir;
  std::string timeZone = "UTC";  // TZ
};

// The bytes of `path`; empty when it cannot be read, which the test's
// expectation then shows.
std::string contentsOf(const std::filesystem::path& path);

}  // namespace testing_support
