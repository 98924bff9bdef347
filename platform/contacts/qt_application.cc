#include "platform/contacts/qt_application.h"

#include <QCoreApplication>
#include <string>

namespace platform::contacts {

void startQtApplication(std::string_view programName) {
  if (QCoreApplication::instance()) return;
  // Qt keeps references to argc and argv for the application's lifetime.
  static std::string name;
  static char* argv[2] = {};
  static int argc = 1;
  name = programName;
  argv[0] = name.data();
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
}

void ensureQtApplication() { startQtApplication({}); }

}  // namespace platform::contacts
