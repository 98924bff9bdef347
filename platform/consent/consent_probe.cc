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

using platform::consent::Service;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string_view command = argv[1], name = argv[2];
  Service service = name == "contacts"   ? Service::contacts
                    : name == "calendar" ? Service::calendar
                                         : Service::speech;
  if (command == "status") {
    std::printf("%d\n", platform::consent::authorizationStatus(service));
  } else if (command == "request" && service == Service::speech) {
    platform::consent::requestSpeechAuthorization(
        [](int status) { std::printf("status %d\n", status); });
  } else if (command == "request") {
    platform::consent::requestAccess(service, [](bool granted, std::optional<std::string> error) {
      std::printf("granted %s, %s\n", granted ? "yes" : "no", error ? error->c_str() : "no error");
    });
  } else {
    return 2;
  }
  return 0;
}
