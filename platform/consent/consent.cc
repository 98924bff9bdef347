#include "platform/consent/consent.h"

#include "platform/consent/info_plist.h"
#include "platform/consent/permission_store.h"
#include "platform/consent/user_prompt.h"

namespace platform::consent {
namespace {

struct Outcome {
  Decision decision;
  std::optional<std::string> error;
};

std::string_view usageKey(Service service) {
  switch (service) {
    case Service::contacts:
      return "NSContactsUsageDescription";
    case Service::calendar:
      return "NSCalendarsFullAccessUsageDescription";
    case Service::speech:
      return "NSSpeechRecognitionUsageDescription";
  }
  return "";
}

std::string_view whatIsAsked(Service service) {
  switch (service) {
    case Service::contacts:
      return "access your contacts";
    case Service::calendar:
      return "have full access to your calendar";
    case Service::speech:
      return "use speech recognition";
  }
  return "";
}

// Asks the user when nothing is decided yet, and stores the answer.
Outcome decide(Service service) {
  StorePaths paths = storePaths();
  Decision current = readDecision(paths, service);
  if (current != Decision::notDetermined) return {current, std::nullopt};

  auto plist = embeddedPropertyList();
  if (!plist) return {current, plist.error()};
  // Without its usage sentence a program may not ask at all.
  auto reason = plistString(*plist, usageKey(service));
  if (!reason) {
    return {current, "the embedded property list has no " + std::string(usageKey(service))};
  }
  std::string name = plistString(*plist, "CFBundleName").value_or("This program");
  Question question{
      .title = name,
      .headline = "\"" + name + "\" would like to " + std::string(whatIsAsked(service)) + ".",
      .reason = *reason};
  Reply reply = askUser(question);
  if (reply.answer == Answer::none) return {current, reply.error};

  Decision answer = reply.answer == Answer::yes ? Decision::authorized : Decision::denied;
  if (auto stored = writeDecision(paths.user, service, answer); !stored) {
    return {current, "the answer could not be stored: " + stored.error()};
  }
  return {answer, std::nullopt};
}

}  // namespace

int authorizationStatus(Service service) {
  Decision decision = readDecision(storePaths(), service);
  if (service == Service::speech) {
    switch (decision) {
      case Decision::notDetermined:
        return 0;
      case Decision::denied:
        return 1;
      case Decision::restricted:
        return 2;
      case Decision::authorized:
        return 3;
      case Decision::writeOnly:
        return 1;  // never read for speech
    }
  }
  switch (decision) {
    case Decision::notDetermined:
      return 0;
    case Decision::restricted:
      return 1;
    case Decision::denied:
      return 2;
    case Decision::authorized:
      return 3;
    case Decision::writeOnly:
      return 4;
  }
  return 0;
}

void requestAccess(Service service,
                   std::function<void(bool granted, std::optional<std::string> error)> done) {
  Outcome outcome = decide(service);
  done(outcome.decision == Decision::authorized, std::move(outcome.error));
}

void requestSpeechAuthorization(std::function<void(int status)> done) {
  decide(Service::speech);
  done(authorizationStatus(Service::speech));
}

}  // namespace platform::consent
