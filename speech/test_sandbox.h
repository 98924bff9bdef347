#pragma once
// What the speech tool's black-box tests share: the environment that runs the
// tool against a consent store of its own, and reading what it left behind.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace speech_test_support {

using Env = std::map<std::string, std::optional<std::string>>;

// The tool with the consent store under `dir` (home/ for the user's
// decisions, etc/ for the system's), no graphical session to ask in, no model
// folder of the user's, and English whatever the machine's locale.
inline Env sandboxEnvironment(const testing_support::TempDir& dir) {
  return {{"XDG_CONFIG_HOME", (dir.path() / "home").string()},
          {"XDG_CONFIG_DIRS", (dir.path() / "etc").string()},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"VESSIK_SPEECH_MODELS", std::nullopt},
          {"LANGUAGE", std::nullopt},
          {"LC_ALL", std::nullopt},
          {"LC_MESSAGES", std::nullopt},
          {"LANG", "en_US.UTF-8"}};
}

// The bytes of `path`; none read as empty, which a test then reports.
inline std::string readFile(const std::filesystem::path& path) {
  return platform::files::readWholeFile(path).value_or(std::string());
}

}  // namespace speech_test_support
