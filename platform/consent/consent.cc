/*
 * Answers what the user has decided about a service and, on request, puts the question. The status
 * functions just read the settings and translate the decision into the service's own numbering.
 * Both request functions go through decide(), which reads the stored decision, looks up the usage
 * sentence, asks, and writes the answer, in that order, so a failure at one step leaves the store
 * without a new answer. The callbacks run on the caller's stack once decide() has returned.
 */
#include "platform/consent/consent.h"

#include "platform/consent/info_plist.h"
#include "platform/consent/settings.h"

namespace platform::consent {
namespace {

// `error` is set only when the service is still undetermined; a decision that was already stored
// comes back without one.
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

// Completes the headline "... would like to ...", so each phrase starts with a verb and has no
// full stop.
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
  Settings settings = readSettings();
  Decision current = readDecision(settings.store, service);
  // Restricted, denied and write-only count as decided too, so none of them leads to a new
  // question. Below this line `current` is always notDetermined.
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
  Reply reply = askUser(question, settings.asking);
  // Nothing is written when no answer came, so a later request can ask again.
  if (reply.answer == Answer::none) return {current, reply.error};

  Decision answer = reply.answer == Answer::yes ? Decision::authorized : Decision::denied;
  if (auto stored = writeDecision(settings.store.user, service, answer); !stored) {
    // An answer that could not be saved does not count: even after a yes the caller gets
    // notDetermined, which matches what the next status call will read.
    return {current, "the answer could not be stored: " + stored.error()};
  }
  return {answer, std::nullopt};
}

// Contacts and speech know the same four states, each numbered in its own way.
template <typename Status>
Status statusOf(Decision decision) {
  switch (decision) {
    case Decision::notDetermined:
      return Status::notDetermined;
    case Decision::restricted:
      return Status::restricted;
    case Decision::denied:
    case Decision::writeOnly:  // only ever read for the calendar
      return Status::denied;
    case Decision::authorized:
      return Status::authorized;
  }
  return Status::notDetermined;
}

}  // namespace

ContactsStatus contactsAuthorizationStatus() {
  return statusOf<ContactsStatus>(readDecision(readSettings().store, Service::contacts));
}

CalendarStatus calendarAuthorizationStatus() {
  switch (readDecision(readSettings().store, Service::calendar)) {
    case Decision::notDetermined:
      return CalendarStatus::notDetermined;
    case Decision::restricted:
      return CalendarStatus::restricted;
    case Decision::denied:
      return CalendarStatus::denied;
    case Decision::authorized:
      return CalendarStatus::fullAccess;
    // Write-only has a number of its own here, yet requestAccess reports it as not granted because
    // only `authorized` passes there.
    case Decision::writeOnly:
      return CalendarStatus::writeOnly;
  }
  return CalendarStatus::notDetermined;
}

SpeechStatus speechAuthorizationStatus() {
  return statusOf<SpeechStatus>(readDecision(readSettings().store, Service::speech));
}

void requestAccess(Service service,
                   std::function<void(Granted granted, std::optional<std::string> error)> done) {
  Outcome outcome = decide(service);
  done(outcome.decision == Decision::authorized ? Granted::yes : Granted::no,
       std::move(outcome.error));
}

void requestSpeechAuthorization(std::function<void(SpeechStatus status)> done) {
  decide(Service::speech);
  // Reads the store again instead of using the outcome, so the status carries the speech numbering
  // and an answer that was not stored shows as undetermined.
  done(speechAuthorizationStatus());
}

}  // namespace platform::consent
