#pragma once
// The names that Outlook and Exchange write for a time zone, when they write
// no VTIMEZONE for it: a Windows zone id ("W. Europe Standard Time"), which
// ICU maps to its zone, or the display name that Windows shows for that id
// ("(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"), which ICU
// does not know. Pure functions; thread-safe.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::calendar {

struct WindowsDisplayName {
  std::string_view name;  // without the "(UTC+hh:mm) " prefix
  std::string_view id;    // the Windows zone id, as ICU's mapping has it
};

// Every display name known, for checking the table against ICU.
std::span<const WindowsDisplayName> windowsDisplayNames();

// The Windows zone id whose display name `name` is, with or without its
// "(UTC+01:00) " or older "(GMT+01:00) " prefix, in any letter case; none
// for any other text. Names of several Windows versions are known.
std::optional<std::string_view> windowsZoneIdOfDisplayName(std::string_view name);

// The IANA zone that ICU maps the Windows zone id `id` to for the world at
// large ("Pacific Standard Time" gives "America/Los_Angeles"); none when ICU
// knows no such id.
std::optional<std::string> ianaZoneOfWindowsId(std::string_view id);

}  // namespace platform::calendar
