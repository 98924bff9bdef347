#pragma once
// KContacts needs a Qt application object: without one its translation
// catalogue writes a warning to standard error on every lookup, and country
// names are matched without their translations.

#include <string_view>

namespace platform::contacts {

// Creates the process's application object under `programName`, unless one
// exists already; it lives until the process ends. A program calls this
// before its first contact store or address formatter, so that the object
// carries the program's name. Main thread only.
void startQtApplication(std::string_view programName);

// What the contact store and the address formatter call: creates the
// application object, without a name, when the program has started none.
// Main thread only.
void ensureQtApplication();

}  // namespace platform::contacts
