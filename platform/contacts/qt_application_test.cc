#include "platform/contacts/qt_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

namespace platform::contacts {
namespace {

// The application object is the process's: this runs in a test program of
// its own, before anything else can make one.
TEST(QtApplication, CarriesTheNameTheProgramGaveFirst) {
  {
    // Gone once this block ends: the object keeps a copy of its own.
    std::string name = "vessik-tool";
    startQtApplication(name);
  }
  ensureQtApplication();          // what the store and the formatter call
  startQtApplication("another");  // a second start
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "vessik-tool");
  EXPECT_EQ(QCoreApplication::arguments(), QStringList{"vessik-tool"});
}

}  // namespace
}  // namespace platform::contacts
