/*
 * Replaces GLib's default log handler, for the whole process, with one that does nothing.
 */
#include "platform/image/glib_log.h"

#include <glib.h>

namespace platform::image {
namespace {

void discard(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

void silenceGlibLog() { g_log_set_default_handler(discard, nullptr); }

}  // namespace platform::image
