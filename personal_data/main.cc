/*
 * Starts the tool: main gives platform::runTool the process's arguments and personal_data::run as
 * the function to call with them. The property list is plain data that no statement here reads, so
 * `used` keeps the compiler from dropping it as unreferenced, and the section attribute puts it
 * under its own name in the binary.
 */
#include "personal_data/cli.h"
#include "platform/ending.h"

// The property list the executable carries; the consent stand-in reads the
// usage sentences from it for its questions, and `readelf -p .info_plist`
// shows it.
__attribute__((section(".info_plist"), used)) static const char infoPlist[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<!-- The host application's own property list carries the same sentences. When the host application starts this tool, the system shows the host application's sentence in its permission dialog. -->
<dict>
	<key>CFBundleIdentifier</key>
	<string>app.vessik.personal-data</string>
	<key>CFBundleName</key>
	<string>Vessik</string>
	<key>NSContactsUsageDescription</key>
	<string>Vessik reads your contacts on this Mac so that the chat can answer about the people you mention. They stay on this computer.</string>
	<key>NSCalendarsFullAccessUsageDescription</key>
	<string>Vessik reads your calendar on this Mac so that the chat can answer about your appointments. It stays on this computer and is never changed.</string>
	<key>NSCalendarsUsageDescription</key>
	<string>Vessik reads your calendar on this Mac so that the chat can answer about your appointments. It stays on this computer and is never changed.</string>
</dict>
</plist>
)";

// `run` is passed, not called: turning argc and argv into its vector of strings is left to
// runTool.
int main(int argc, char** argv) { platform::runTool(argc, argv, personal_data::run); }
