#include "platform/contacts/qt_application.h"

#include <QCoreApplication>

namespace platform::contacts {

void ensureQtApplication() {
  if (QCoreApplication::instance()) return;
  // Qt keeps references to argc and argv for the application's lifetime.
  static int argc = 1;
  static char name[] = "vessik-personal-data";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

}  // namespace platform::contacts
