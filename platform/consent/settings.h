#pragma once
// What the consent store and its question are configured by: the one place
// where they read the environment.

#include "platform/consent/permission_store.h"
#include "platform/consent/user_prompt.h"

namespace platform::consent {

struct Settings {
  StorePaths store;
  Asking asking;
};

// Reads the settings afresh: the store's paths from XDG_CONFIG_HOME (or HOME)
// and XDG_CONFIG_DIRS, where unset, empty and relative entries fall back to
// the defaults, as the XDG base directory rules say; the graphical session
// from DISPLAY and WAYLAND_DISPLAY; the folders of dialog programs from PATH,
// whose relative entries are left out, since they would make the working
// directory's files candidates.
Settings readSettings();

}  // namespace platform::consent
