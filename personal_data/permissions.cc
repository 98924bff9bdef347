/*
 * Translates the platform's consent statuses into the tool's own Permission and then into the
 * words of the status document. Both printStatus() and request() end in that document, so a
 * request reports what the platform says afterwards. Nothing is cached: each call of
 * contactsStatus() or calendarStatus() asks the platform again.
 */
#include "personal_data/permissions.h"

#include "personal_data/output.h"
#include "personal_data/wait.h"
#include "platform/consent/consent.h"

namespace personal_data {

using platform::consent::CalendarStatus;
using platform::consent::ContactsStatus;

std::string_view permissionWord(Permission permission) {
  switch (permission) {
    case Permission::notDetermined:
      return "not_determined";
    case Permission::restricted:
      return "restricted";
    case Permission::denied:
      return "denied";
    case Permission::authorized:
      return "authorized";
    case Permission::writeOnly:
      return "write_only";
  }
  // Reached only by a value outside the enumerators, which a cast can produce; the switch has no
  // default, so compilers can warn when a new enumerator lacks a word.
  return "denied";
}

Permission contactsPermission(ContactsStatus status) {
  switch (status) {
    case ContactsStatus::notDetermined:
      return Permission::notDetermined;
    case ContactsStatus::restricted:
      return Permission::restricted;
    case ContactsStatus::denied:
      return Permission::denied;
    case ContactsStatus::authorized:
      // Leaves the switch to share the return below with unknown values, the opposite of
      // calendarPermission(), whose unknown values end as denied.
      break;
  }
  return Permission::authorized;
}

Permission calendarPermission(CalendarStatus status) {
  switch (status) {
    case CalendarStatus::notDetermined:
      return Permission::notDetermined;
    case CalendarStatus::restricted:
      return Permission::restricted;
    case CalendarStatus::denied:
      return Permission::denied;
    case CalendarStatus::fullAccess:
      return Permission::authorized;
    case CalendarStatus::writeOnly:
      return Permission::writeOnly;
  }
  return Permission::denied;
}

Permission contactsStatus() {
  return contactsPermission(platform::consent::contactsAuthorizationStatus());
}

Permission calendarStatus() {
  return calendarPermission(platform::consent::calendarAuthorizationStatus());
}

platform::Ending printStatus() {
  platform::json::Value status = platform::json::Value::object();
  // The order here sets only which status is read first; the sorted keys put "calendar" before
  // "contacts" in the output.
  status["contacts"] = permissionWord(contactsStatus());
  status["calendar"] = permissionWord(calendarStatus());
  return documentEnding(status);
}

platform::Ending request(const std::string& kind) {
  using platform::consent::Service;
  if (kind == "contacts") {
    // Blocks until the callback calls `done`, which it does whether access was granted, refused or
    // met an error: both arguments are ignored. A path that skipped `done` would leave the wait
    // without its signal. `done` is captured by copy, so the callback can outlive this lambda's
    // parameter.
    blockUntilDone([](std::function<void()> done) {
      platform::consent::requestAccess(
          Service::contacts,
          [done](platform::consent::Granted, std::optional<std::string>) { done(); });
    });
  } else if (kind == "calendar") {
    // Full access: the system has no older kind of calendar permission.
    blockUntilDone([](std::function<void()> done) {
      platform::consent::requestAccess(
          Service::calendar,
          [done](platform::consent::Granted, std::optional<std::string>) { done(); });
    });
  } else {
    // Returns before any platform call, so a wrong kind neither asks for access nor prints a
    // status.
    return platform::failure("request what? contacts or calendar", 2);
  }
  // The outcome shows only in the status, read afresh.
  return printStatus();
}

}  // namespace personal_data
