#pragma once
// Whether KDE's store may be there, with GIO alone: the store's client
// library and Qt take longer to load than a run without the store takes
// whole, so the module loads them only when this says yes.

#include <optional>
#include <string>

namespace platform::stores::akonadi {

// DBUS_SESSION_BUS_ADDRESS, or the per-user bus socket in XDG_RUNTIME_DIR;
// none when neither names a bus. Without one there is no store, and no
// library may be asked for the bus: GIO and Qt's bus library would launch a
// bus of their own, which is not the desktop's.
std::optional<std::string> sessionBusAddress();

// False, quickly, where no session bus is named or none answers at its
// address, or no Akonadi server runs on it; true otherwise, also when the bus
// does not answer within the stores' limit (reading the store then says why).
// Starts nothing.
bool present();

}  // namespace platform::stores::akonadi
