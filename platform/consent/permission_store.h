#pragma once
// The files that hold the permission decisions (see consent.h for their form).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/consent/consent.h"

namespace platform::consent {

enum class Decision { notDetermined, authorized, denied, writeOnly, restricted };

struct StorePaths {
  std::filesystem::path user;                 // the user's decisions
  std::vector<std::filesystem::path> policy;  // the administrator's files, in search order
};

// The line's service name and word, as written in the store ("speech", "authorized").
std::string_view serviceName(Service service);
std::string_view decisionWord(Decision decision);

// The decision for `service`: restricted when any policy file says so,
// otherwise the last valid line for it in the user's file. Missing or
// unreadable files, and lines with an unknown word, count as not listed.
Decision readDecision(const StorePaths& paths, Service service);

// Records `decision` (authorized, denied or writeOnly) for `service` in the
// user's file: the first line for the service is replaced, later ones are
// dropped, and every other line is kept byte for byte. The new file is written
// beside the old one and renamed over it, so a reader sees the old or the new
// file, never a part. Creates the parent directory (mode 0700) when missing.
// On failure the old file is unchanged and the error names the path and reason.
std::expected<void, std::string> writeDecision(const std::filesystem::path& user, Service service,
                                               Decision decision);

}  // namespace platform::consent
