#include "personal_data/cli.h"

#include <string_view>

#include "personal_data/contacts_export.h"
#include "personal_data/events_export.h"
#include "personal_data/permissions.h"
#include "platform/contacts/qt_application.h"
#include "platform/parsing.h"

namespace personal_data {

namespace {

// The name the tool goes by, in its usage line and for the libraries that
// ask for one.
constexpr std::string_view programName = "vessik-personal-data";

// The widest window "events" reads, in days each way.
constexpr std::int64_t maxDays = 1500;

}  // namespace

platform::Ending run(std::span<const std::string> arguments) {
  if (arguments.empty()) {
    return platform::failure(
        "usage: " + std::string(programName) + " status|request <kind>|contacts|events", 2);
  }
  const std::string& command = arguments.front();
  // What follows the command; the commands read only what they need of it.
  const auto rest = arguments.subspan(1);
  if (command == "status") return printStatus();
  if (command == "request") return request(rest.empty() ? std::string() : rest.front());
  if (command == "contacts") {
    // Before the store and the formatter need one, so that the contacts
    // libraries' application object carries the tool's name.
    platform::contacts::startQtApplication(programName);
    return readContacts();
  }
  if (command == "events") {
    auto pastDays = option(rest, "--past-days", 30);
    auto futureDays = option(rest, "--future-days", 365);
    return readEvents(pastDays, futureDays);
  }
  return platform::failure("unknown command " + command, 2);
}

std::int64_t option(std::span<const std::string> arguments, const std::string& name,
                    std::int64_t fallback) {
  auto value = platform::parsing::valueAfter(arguments, name);
  if (!value) return fallback;
  auto number = platform::parsing::decimalInteger(*value);
  if (!number || *number < 0 || *number > maxDays) return fallback;
  return *number;
}

}  // namespace personal_data
