// Drives the consent store from the command line for the tests:
//   consent_probe status contacts|calendar|speech   prints the status number
//   consent_probe request contacts|calendar         prints the granted flag and the error
//   consent_probe request speech                    prints the status afterwards
#include <cstdio>
#include <string_view>

#include "platform/consent/consent.h"

namespace {

__attribute__((section(".info_plist"), used)) const char infoPlist[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleName</key>
  <string>Probe</string>
  <key>NSContactsUsageDescription</key>
  <string>Probe reads your contacts &amp; tells the test.</string>
  <key>NSSpeechRecognitionUsageDescription</key>
  <string>Probe listens for the test only.</string>
</dict>
</plist>
)";

namespace consent = platform::consent;
using consent::Service;

// The platform's number for the status, as the tools receive it.
int statusNumber(Service service) {
  switch (service) {
    case Service::contacts:
      return static_cast<int>(consent::contactsAuthorizationStatus());
    case Service::calendar:
      return static_cast<int>(consent::calendarAuthorizationStatus());
    case Service::speech:
      return static_cast<int>(consent::speechAuthorizationStatus());
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string_view command = argv[1], name = argv[2];
  Service service = name == "contacts"   ? Service::contacts
                    : name == "calendar" ? Service::calendar
                                         : Service::speech;
  if (command == "status") {
    std::printf("%d\n", statusNumber(service));
  } else if (command == "request" && service == Service::speech) {
    consent::requestSpeechAuthorization(
        [](consent::SpeechStatus status) { std::printf("status %d\n", static_cast<int>(status)); });
  } else if (command == "request") {
    consent::requestAccess(service, [](consent::Granted granted, std::optional<std::string> error) {
      std::printf("granted %s, %s\n", granted == consent::Granted::yes ? "yes" : "no",
                  error ? error->c_str() : "no error");
    });
  } else {
    return 2;
  }
  return 0;
}
