#include "personal_data/permissions.h"

#include "personal_data/output.h"
#include "platform/consent/consent.h"

namespace personal_data {

namespace {

// The words both services share, by the platform's status value.
constexpr const char* sharedWords[] = {"not_determined", "restricted", "denied", "authorized"};

}  // namespace

std::string contactsStatusWord(int status) {
  return status >= 0 && status <= 2 ? sharedWords[status] : "authorized";
}

std::string calendarStatusWord(int status, bool fullAccessSystem) {
  if (status >= 0 && status <= 3) return sharedWords[status];
  if (status == 4) return fullAccessSystem ? "write_only" : "not_determined";
  return fullAccessSystem ? "denied" : "not_determined";
}

std::string contactsStatus() {
  return contactsStatusWord(
      platform::consent::authorizationStatus(platform::consent::Service::contacts));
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
      platform::consent::requestAccess(Service::contacts,
                                       [done](bool, std::optional<std::string>) { done(); });
    });
  } else if (kind == "calendar") {
    // Full access on a full-access system; the older request asks the same here.
    wait([](std::function<void()> done) {
      platform::consent::requestAccess(Service::calendar,
                                       [done](bool, std::optional<std::string>) { done(); });
    });
  } else {
    fail("request what? contacts or calendar", 2);
  }
  // The outcome shows only in the status, read afresh.
  printStatus();
}

}  // namespace personal_data
