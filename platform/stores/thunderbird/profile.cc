/*
 * Finds the default profile folder from two INI files under a root folder, and loads that
 * profile's preferences. The INI text becomes a list of sections, from which defaultProfileIn
 * picks a path, first by installs.ini and then by the marks in profiles.ini, and accepts it only
 * if the folder exists. Nothing is cached, so each call reads the files again.
 */
#include "platform/stores/thunderbird/profile.h"

#include <map>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/parsing.h"

namespace platform::stores::thunderbird {
namespace {

namespace fs = std::filesystem;

struct Section {
  std::string name;
  std::map<std::string, std::string, std::less<>> keys;
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The text is split at "\n" alone, so a CR LF file leaves a "\r" at the end of each line.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The INI files that Thunderbird writes: [Section] lines, key=value lines,
// and comments that start with ";" or "#".
std::vector<Section> readIni(const fs::path& path) {
  std::vector<Section> sections;
  auto text = platform::files::readWholeFile(path);
  // A file that cannot be read looks the same to the caller as one without sections.
  if (!text) return sections;
  for (auto raw : platform::parsing::split(*text, '\n', platform::parsing::EmptyPieces::drop)) {
    auto line = trimmed(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      auto close = line.find(']');
      if (close == std::string_view::npos) continue;
      sections.push_back({std::string(line.substr(1, close - 1)), {}});
      continue;
    }
    // Splits at the first "=", so later ones stay in the value. Keys before the first section have
    // no owner and are dropped.
    auto equals = line.find('=');
    if (equals == std::string_view::npos || sections.empty()) continue;
    sections.back().keys.insert_or_assign(std::string(trimmed(line.substr(0, equals))),
                                          std::string(trimmed(line.substr(equals + 1))));
  }
  return sections;
}

// An absent key and an empty value both give an empty string.
std::string valueOf(const Section& section, std::string_view key) {
  auto it = section.keys.find(key);
  return it == section.keys.end() ? std::string() : it->second;
}

// A profile's path as the INI files hold it: relative to the root unless
// it is absolute.
std::optional<fs::path> profilePath(const fs::path& root, const std::string& path, bool relative) {
  if (path.empty()) return std::nullopt;
  fs::path p = relative && path.front() != '/' ? root / path : fs::path(path);
  std::error_code error;
  // With the error argument a failed lookup gives false instead of throwing.
  if (!fs::is_directory(p, error)) return std::nullopt;
  return p;
}

}  // namespace

std::optional<fs::path> defaultProfileIn(const fs::path& root) {
  auto profiles = readIni(root / "profiles.ini");
  if (profiles.empty()) return std::nullopt;
  auto installs = readIni(root / "installs.ini");
  if (installs.size() == 1) {
    // A default whose folder is gone does not end the search; the choice falls to profiles.ini.
    if (auto chosen = profilePath(root, valueOf(installs.front(), "Default"), true)) return chosen;
  }
  const Section* marked = nullptr;
  const Section* only = nullptr;
  std::size_t count = 0;
  for (const auto& section : profiles) {
    // Passes over sections such as [General], which would otherwise count as profiles.
    if (!section.name.starts_with("Profile")) continue;
    ++count;
    only = &section;
    // The first marked section wins if several are marked.
    if (valueOf(section, "Default") == "1" && !marked) marked = &section;
  }
  const Section* chosen = marked ? marked : (count == 1 ? only : nullptr);
  if (!chosen) return std::nullopt;
  // A missing IsRelative gives "", which counts as relative. If this folder does not exist the
  // result is none; no other profile is tried.
  return profilePath(root, valueOf(*chosen, "Path"), valueOf(*chosen, "IsRelative") != "0");
}

std::expected<Preferences, std::string> profilePreferences(const fs::path& profile) {
  Preferences preferences;
  // The order matters: a later read replaces earlier values, so user.js wins over prefs.js.
  for (const char* name : {"prefs.js", "user.js"}) {
    auto text = platform::files::readWholeFile(profile / name);
    if (!text) {
      if (text.error() == std::errc::no_such_file_or_directory) continue;
      return std::unexpected("cannot read Thunderbird's preferences: " + text.error().message());
    }
    preferences.read(*text);
  }
  return preferences;
}

std::optional<fs::path> defaultProfile() {
  auto home = platform::environment::nonEmptyVariable("HOME");
  if (!home) return std::nullopt;
  return defaultProfileIn(fs::path(*home) / ".thunderbird");
}

bool present() { return defaultProfile().has_value(); }

}  // namespace platform::stores::thunderbird
