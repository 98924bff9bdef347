#pragma once
// The user's privacy permissions for contacts, calendars and speech
// recognition, and the question that asks the user for one.
//
// Decisions live in $XDG_CONFIG_HOME/vessik/permissions (default
// ~/.config/vessik/permissions), one "SERVICE=WORD" line each, where SERVICE is
// contacts, calendar or speech and WORD is authorized, denied, or for the
// calendar also write_only. A service that is not listed has not been decided.
// An administrator's "SERVICE=restricted" in vessik/permissions under any
// directory of $XDG_CONFIG_DIRS (default /etc/xdg) overrides the user's word.
//
// Every call reads the files afresh; nothing is cached. Calls may come from any
// thread, but two requests running at once in one process may each ask.

#include <functional>
#include <optional>
#include <string>

namespace platform::consent {

enum class Service { contacts, calendar, speech };

// The current status of each service, numbered as its platform numbers it.
// No dialog is shown.
enum class ContactsStatus : int { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
enum class CalendarStatus : int {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  fullAccess = 3,  // authorized, with full access
  writeOnly = 4,
};
enum class SpeechStatus : int { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

ContactsStatus contactsAuthorizationStatus();
CalendarStatus calendarAuthorizationStatus();
SpeechStatus speechAuthorizationStatus();

// Whether a request left the service authorized.
enum class Granted { no, yes };

// When the service is undetermined, asks the user: with zenity --question (or
// kdialog --yesno) when a graphical session is present (DISPLAY or
// WAYLAND_DISPLAY) and one of them is on PATH, otherwise on the controlling
// terminal (/dev/tty), otherwise not at all. The question carries the usage
// sentence of the running executable's embedded property list (ELF section
// .info_plist; key NSContactsUsageDescription, or
// NSCalendarsFullAccessUsageDescription for the calendar). A yes is stored as
// authorized (full access for the calendar), a no as denied; the store file is
// replaced atomically and its other lines are kept as they were.
//
// Then calls `done` exactly once, before returning, on the calling thread:
// `granted` is yes when the service is now authorized; `error` describes why
// nothing could be asked or stored (the service then stays undetermined). When
// the service was decided already (restricted included), nothing is asked and
// `done` gets the stored decision at once.
void requestAccess(Service service,
                   std::function<void(Granted granted, std::optional<std::string> error)> done);

// The same for speech recognition (key NSSpeechRecognitionUsageDescription);
// `done` gets the status afterwards.
void requestSpeechAuthorization(std::function<void(SpeechStatus status)> done);

}  // namespace platform::consent
