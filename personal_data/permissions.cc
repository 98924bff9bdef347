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

std::string calendarStatusWord(CalendarStatus status, bool fullAccessSystem) {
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
      return fullAccessSystem ? "write_only" : "not_determined";
  }
  return fullAccessSystem ? "denied" : "not_determined";
}

std::string contactsStatus() {
  return contactsStatusWord(platform::consent::contactsAuthorizationStatus());
}

std::string calendarStatus() {
  return calendarStatusWord(platform::consent::calendarAuthorizationStatus(),
                            calendarFullAccessSystem);
}

void printStatus() {
  platform::json::Value status = platform::json::Value::object();
  status["contacts"] = contactsStatus();
  status["calendar"] = calendarStatus();
  emit(status);
}

void request(const std::string& kind) {
  using platform::consent::Service;
  if (kind == "contacts") {
    wait([](std::function<void()> done) {
      platform::consent::requestAccess(
          Service::contacts,
          [done](platform::consent::Granted, std::optional<std::string>) { done(); });
    });
  } else if (kind == "calendar") {
    // Full access on a full-access system; the older request asks the same here.
    wait([](std::function<void()> done) {
      platform::consent::requestAccess(
          Service::calendar,
          [done](platform::consent::Granted, std::optional<std::string>) { done(); });
    });
  } else {
    fail("request what? contacts or calendar", 2);
  }
  // The outcome shows only in the status, read afresh.
  printStatus();
}

}  // namespace personal_data
