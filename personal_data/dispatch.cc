#include "personal_data/dispatch.h"

#include "personal_data/arguments.h"
#include "personal_data/contacts_export.h"
#include "personal_data/events_export.h"
#include "personal_data/output.h"
#include "personal_data/permissions.h"
#include "platform/streams.h"

namespace personal_data {

std::vector<std::string> arguments;

void run(int argc, char** argv) {
  arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.empty())
    fail("usage: vessik-personal-data status|request <kind>|contacts|events", 2);
  const std::string command = arguments.front();
  arguments.erase(arguments.begin());
  if (command == "status") {
    printStatus();
  } else if (command == "request") {
    request(arguments.empty() ? std::string() : arguments.front());
  } else if (command == "contacts") {
    readContacts();
  } else if (command == "events") {
    auto pastDays = option("--past-days", 30);
    auto futureDays = option("--future-days", 365);
    readEvents(pastDays, futureDays);
  } else {
    fail("unknown command " + command, 2);
  }
  platform::streams::exitProcess(0);
}

}  // namespace personal_data
