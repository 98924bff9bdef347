#include "personal_data/permissions.h"

#include "personal_data/output.h"
#include "platform/consent/consent.h"

namespace personal_data {

std::string contactsStatusWord(int status) {
  switch (status) {
    case 0: return "not_determined";
    case 1: return "restricted";
    case 2: return "denied";
    default: return "authorized";
  }
}

std::string calendarStatusWord(int status, bool fullAccessSystem) {
  switch (status) {
    case 0: return "not_determined";
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "authorized";
    case 4: return fullAccessSystem ? "write_only" : "not_determined";
    default: return fullAccessSystem ? "denied" : "not_determined";
  }
}

std::string contactsStatus() {
  return contactsStatusWord(platform::consent::authorizationStatus(platform::consent::Service::contacts));
}

std::string calendarStatus() {
  return calendarStatusWord(
      platform::consent::authorizationStatus(platform::consent::Service::calendar),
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
          [done](bool, std::optional<std::string>) { done(); });
    });
  } else if (kind == "calendar") {
    // Full access on a full-access system; the older request asks the same here.
    wait([](std::function<void()> done) {
      platform::consent::requestAccess(
          Service::calendar,
          [done](bool, std::optional<std::string>) { done(); });
    });
  } else {
    fail("request what? contacts or calendar", 2);
  }
  // The outcome shows only in the status, read afresh.
  printStatus();
}

}  // namespace personal_data
