/*
 * Maps one argument list to one command's ending: the first word picks the handler, and the later
 * words serve as its kind or its options.
 */
#include "personal_data/dispatch.h"

#include "personal_data/contacts_export.h"
#include "personal_data/events_export.h"
#include "personal_data/output.h"
#include "personal_data/permissions.h"

namespace personal_data {

platform::Ending run(const std::vector<std::string>& arguments) {
  // Must come first: front() and begin() + 1 below are undefined on an empty vector.
  if (arguments.empty()) {
    return platform::failure("usage: vessik-personal-data status|request <kind>|contacts|events", 2);
  }
  const std::string& command = arguments.front();
  // What follows the command; the commands read only what they need of it.
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (command == "status") return printStatus();
  // A missing kind becomes an empty string, which request() matches to neither of its kinds and so
  // ends with code 2.
  if (command == "request") return request(rest.empty() ? std::string() : rest.front());
  if (command == "contacts") return readContacts();
  if (command == "events") {
    auto pastDays = option(rest, "--past-days", 30);
    auto futureDays = option(rest, "--future-days", 365);
    return readEvents(pastDays, futureDays);
  }
  return platform::failure("unknown command " + command, 2);
}

}  // namespace personal_data
