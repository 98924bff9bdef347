#pragma once
// Paths and files as the programs' settings name them. Safe from any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::files {

// The non-empty entries of a colon-separated list (PATH, XDG_CONFIG_DIRS and
// the programs' own path settings), in order.
std::vector<std::string> pathList(std::string_view colonSeparated);

// A place the user keeps data in: a folder (or a file) named by a path setting.
struct StoreFolder {
  std::filesystem::path path;
  bool isDefault = false;  // the default place, which a new user does not have yet
};

// The places named by the colon-separated path setting `variable`
// ("VESSIK_CONTACTS_PATH"), its non-empty entries in order; when it is unset
// or empty, `defaultName` in the user's home folder ("~/.contacts"), or none
// without a HOME.
std::vector<StoreFolder> storeFolders(const std::string& variable, std::string_view defaultName);

// The text after the last "." of the last component of `path`: "pdf" for
// "a/b.PDF" as given and for ".pdf"; empty for "a.d/b" and for "/".
std::string_view extensionOf(std::string_view path);

// Whether extensionOf(path) is `extension` (given without its dot), ignoring
// ASCII case.
bool hasExtension(std::string_view path, std::string_view extension);

// The whole content of a file, read to its end (a pipe too). On failure the error is the system's
// (std::errc::no_such_file_or_directory for a missing file, kept apart from
// others such as permission_denied or is_a_directory).
std::expected<std::string, std::error_code> readWholeFile(const std::filesystem::path& path);

}  // namespace platform::files
