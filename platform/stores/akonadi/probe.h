#pragma once
// Whether KDE's store may be there, with GIO alone: the store's client
// library and Qt take longer to load than a run without the store takes
// whole, so the module loads them only when this says yes.

#include "platform/stores/session_bus.h"

namespace platform::stores::akonadi {

// False, quickly, where no session bus is named or none answers at its
// address, or no Akonadi server runs on it; true otherwise, also when the bus
// does not answer within the stores' limit (reading the store then says why).
// Starts nothing.
bool present();

}  // namespace platform::stores::akonadi
