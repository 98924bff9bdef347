#pragma once
// The session bus that the desktop's stores are on, told from the
// environment alone.

#include <optional>
#include <string>

namespace platform::stores {

// DBUS_SESSION_BUS_ADDRESS, or the per-user bus socket in XDG_RUNTIME_DIR;
// none when neither names a bus. Without one there is no store, and no
// library may be asked for the bus: GIO and Qt's bus library would launch a
// bus of their own, which is not the desktop's.
std::optional<std::string> sessionBusAddress();

}  // namespace platform::stores
