#include "personal_data/permissions.h"

#include "personal_data/output.h"
#include "platform/consent/consent.h"

namespace personal_data {

using platform::consent::CalendarStatus;
using platform::consent::ContactsStatus;

std::string contactsStatusWord(ContactsStatus status) {
  switch (status) {
    case ContactsStatus::notDetermined:
      return "not_determined";
    case ContactsStatus::restricted:
      return "restricted";
    case ContactsStatus::denied:
      return "denied";
    case ContactsStatus::authorized:
      break;
  }
  return "authorized";
}

std::string calendarStatusWord(CalendarStatus status) {
  switch (status) {
    case CalendarStatus::notDetermined:
      return "not_determined";
    case CalendarStatus::restricted:
      return "restricted";
    case CalendarStatus::denied:
      return "denied";
    case CalendarStatus::fullAccess:
      return "authorized";
    case CalendarStatus::writeOnly:
      return "write_only";
  }
  return "denied";
}

std::string contactsStatus() {
  return contactsStatusWord(platform::consent::contactsAuthorizationStatus());
}

std::string calendarStatus() {
  return calendarStatusWord(platform::consent::calendarAuthorizationStatus());
}

platform::Ending printStatus() {
  platform::json::Value status = platform::json::Value::object();
  status["contacts"] = contactsStatus();
  status["calendar"] = calendarStatus();
  return documentEnding(status);
}

platform::Ending request(const std::string& kind) {
  using platform::consent::Service;
  if (kind == "contacts") {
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
    return platform::failure("request what? contacts or calendar", 2);
  }
  // The outcome shows only in the status, read afresh.
  return printStatus();
}

}  // namespace personal_data
