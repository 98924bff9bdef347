#pragma once
// GLib-based libraries (libvips, Poppler's GLib interface) write their
// warnings to standard error on their own; the programs' standard error
// carries only their own lines.

namespace platform::image {

// Drops every GLib log message from here on. Idempotent; call before first use
// of such a library.
void silenceGlibLog();

}  // namespace platform::image
