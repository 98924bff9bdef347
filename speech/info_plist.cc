// The property list that travels inside the executable, in its own ELF
// section, where the permission request reads the usage sentence from.

namespace {

__attribute__((section(".info_plist"), used)) const char infoPlist[] =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<!-- The host application's own property list carries the same sentence. When the host
     application starts this tool, the permission dialog shows the host application's sentence. -->
<dict>
	<key>CFBundleIdentifier</key>
	<string>app.vessik.speech</string>
	<key>CFBundleName</key>
	<string>Vessik</string>
	<key>NSSpeechRecognitionUsageDescription</key>
	<string>Vessik turns what you dictate into text with this Mac's own speech recognition, on this computer only.</string>
</dict>
</plist>
)";

}  // namespace
