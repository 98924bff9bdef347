#pragma once
// KContacts needs a Qt application object: without one its translation
// catalogue writes a warning to standard error on every lookup, and country
// names are matched without their translations.

namespace platform::contacts {

// Creates the process's application object once, on first use; it lives
// until the process ends. Main thread only.
void ensureQtApplication();

}  // namespace platform::contacts
