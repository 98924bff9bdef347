/*
 * Turns environment variables into the store's file paths and the means of asking the user. Both
 * halves are computed anew at each call of readSettings, and nothing is cached.
 */
#include "platform/consent/settings.h"

#include "platform/environment.h"
#include "platform/files.h"

namespace platform::consent {
namespace {

namespace fs = std::filesystem;

// XDG directories must be absolute; anything else is ignored.
std::optional<fs::path> absoluteFromEnv(const char* name) {
  auto value = platform::environment::variable(name);
  if (!value || !value->starts_with('/')) return std::nullopt;
  return fs::path(*value);
}

StorePaths storePaths() {
  StorePaths paths;
  fs::path configHome;
  // A relative XDG_CONFIG_HOME is treated as unset, so HOME is tried next. With no absolute HOME
  // either, the path is still absolute, under /.config.
  if (auto home = absoluteFromEnv("XDG_CONFIG_HOME")) {
    configHome = *home;
  } else if (auto userHome = absoluteFromEnv("HOME")) {
    configHome = *userHome / ".config";
  } else {
    configHome = "/.config";
  }
  paths.user = configHome / "vessik" / "permissions";

  auto dirs = platform::environment::nonEmptyVariable("XDG_CONFIG_DIRS").value_or("/etc/xdg");
  for (const auto& dir : platform::files::pathList(dirs)) {
    if (dir.front() != '/') continue;
    paths.policy.push_back(fs::path(dir) / "vessik" / "permissions");
  }
  // Reached with an empty list when no entry was absolute, as with XDG_CONFIG_DIRS=rel; the
  // default applies then too.
  if (paths.policy.empty()) paths.policy.push_back("/etc/xdg/vessik/permissions");
  return paths;
}

Asking asking() {
  Asking asking;
  asking.graphicalSession = platform::environment::nonEmptyVariable("DISPLAY") ||
                            platform::environment::nonEmptyVariable("WAYLAND_DISPLAY");
  auto path = platform::environment::variable("PATH").value_or("");
  for (const auto& dir : platform::files::pathList(path)) {
    // PATH's order is kept, so the first folder that holds a dialog program wins.
    if (dir.front() == '/') asking.programFolders.emplace_back(dir);
  }
  return asking;
}

}  // namespace

Settings readSettings() { return {.store = storePaths(), .asking = asking()}; }

}  // namespace platform::consent
