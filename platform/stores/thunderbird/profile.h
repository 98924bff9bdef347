#pragma once
// Where Thunderbird keeps the user's profile: ~/.thunderbird, its
// profiles.ini and installs.ini, found as Thunderbird finds it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::stores::thunderbird {

// The profile that Thunderbird opens. installs.ini names a default profile
// for each install folder, in a section named by a hash of that folder; when
// it holds a single section (one Thunderbird on this computer), that
// section's Default. Otherwise the profile that profiles.ini marks Default=1,
// or, when none is marked, its only profile. None when there is no
// ~/.thunderbird/profiles.ini, or it names no usable profile. Reads only
// the two small files; fast when there is no Thunderbird.
std::optional<std::filesystem::path> defaultProfile();

// Whether there is a profile to read: defaultProfile() has one.
bool present();

// The same, with the folder that holds profiles.ini given (for tests).
std::optional<std::filesystem::path> defaultProfileIn(const std::filesystem::path& root);

}  // namespace platform::stores::thunderbird

#include <expected>

#include "platform/stores/thunderbird/preferences.h"

namespace platform::stores::thunderbird {

// The profile's preferences: prefs.js, then user.js, which Thunderbird
// applies over it. Files that are missing count as empty; one that cannot
// be read fails with "cannot read Thunderbird's preferences: <reason>".
std::expected<Preferences, std::string> profilePreferences(const std::filesystem::path& profile);

}  // namespace platform::stores::thunderbird
