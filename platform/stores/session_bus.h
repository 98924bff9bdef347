#pragma once
// The session bus that the desktop's stores are on, told from the
// environment alone, and how long those stores may go without answering.

#include <chrono>
#include <optional>
#include <string>

namespace platform::stores {

// How long one step of a read (the bus's answer, connecting, one call to a
// service, one collection's list, one batch of items) may go without an
// answer before the store counts as not answering.
inline constexpr std::chrono::milliseconds stallLimit{4000};

// The failure of reading `what` from a store that went `stallLimit` without
// answering.
std::string notAnswering(const std::string& what);

// DBUS_SESSION_BUS_ADDRESS, or the per-user bus socket in XDG_RUNTIME_DIR;
// none when neither names a bus. Without one there is no store, and no
// library may be asked for the bus: GIO and Qt's bus library would launch a
// bus of their own, which is not the desktop's.
std::optional<std::string> sessionBusAddress();

}  // namespace platform::stores
