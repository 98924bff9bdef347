/*
 * Lays out a user's folders below one temporary directory and describes them to a program as
 * environment variables. The permission files that decide() writes lie where env() points
 * XDG_CONFIG_HOME and XDG_CONFIG_DIRS, so a program started with that environment looks for its
 * settings there.
 */
#include "platform/testing/sandbox.h"

#include "platform/files.h"

namespace testing_support {

namespace fs = std::filesystem;

// Only bin and user are made here; home and etc appear when decide() first writes below them.
Sandbox::Sandbox() {
  fs::create_directories(bin());
  fs::create_directories(dir.path() / "user");
}

void Sandbox::decide(std::string_view userLines, std::string_view policyLines) const {
  dir.write("home/vessik/permissions", userLines);
  // An empty policy writes nothing, so a policy file from an earlier call stays in place.
  if (!policyLines.empty()) dir.write("etc/vessik/permissions", policyLines);
}

fs::path Sandbox::decisionsFile() const { return dir.path() / "home/vessik/permissions"; }

std::string Sandbox::decisions() const { return contentsOf(decisionsFile()); }

// Built anew on each call, so a change of timeZone shows only in environments asked for
// afterwards. Entries with nullopt tell the launcher to remove a variable that the test process
// itself may have.
Env Sandbox::env() const {
  const fs::path& root = dir.path();
  return {{"XDG_CONFIG_HOME", (root / "home").string()},
          {"XDG_CONFIG_DIRS", (root / "etc").string()},
          {"HOME", (root / "user").string()},
          {"PATH", bin().string()},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"VESSIK_CONTACTS_PATH", (root / "contacts").string()},
          {"VESSIK_CALENDARS_PATH", (root / "calendars").string()},
          {"VESSIK_SPEECH_MODELS", std::nullopt},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus").string()},
          {"XDG_RUNTIME_DIR", (root / "user").string()},
          {"LANG", "en_US.UTF-8"},
          {"LANGUAGE", std::nullopt},
          {"LC_ALL", std::nullopt},
          {"LC_MESSAGES", std::nullopt},
          {"TZ", timeZone}};
}

std::string contentsOf(const fs::path& path) {
  return platform::files::readWholeFile(path).value_or(std::string());
}

}  // namespace testing_support
