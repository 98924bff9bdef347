#pragma once
// The property list that a program carries in its executable's ELF section
// ".info_plist" (the XML text, optionally followed by NUL bytes).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::consent {

// The contents of the section `name` of the ELF file at `path`, up to its
// first NUL byte. Fails with a description naming the file when it cannot be
// read, is not a 64-bit ELF file of this machine's byte order, or has no such
// section.
std::expected<std::string, std::string> elfSection(const std::filesystem::path& path,
                                                   std::string_view name);

// The running executable's property list (/proc/self/exe, section .info_plist).
std::expected<std::string, std::string> embeddedPropertyList();

// The <string> value that follows <key>KEY</key> in `plist`, with the five
// predefined XML entities and numeric character references decoded; none when
// the key is absent or not followed by a string.
std::optional<std::string> plistString(std::string_view plist, std::string_view key);

}  // namespace platform::consent
