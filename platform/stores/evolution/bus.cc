#include "platform/stores/evolution/bus.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/text.h"

namespace platform::stores::evolution {

using Clock = std::chrono::steady_clock;

struct Watch::State {
  std::mutex mutex;
  std::condition_variable changed;
  Clock::time_point lastStep = Clock::now();
  bool finished = false;
  std::string what = "the desktop's address books and calendars";
  GCancellable* cancellable = g_cancellable_new();

  ~State() { g_object_unref(cancellable); }
};

GCancellable* Watch::cancellable() const { return state_->cancellable; }

void Watch::advanced() const {
  std::lock_guard lock(state_->mutex);
  state_->lastStep = Clock::now();
}

void Watch::reading(std::string what) const {
  std::lock_guard lock(state_->mutex);
  state_->what = std::move(what);
  state_->lastStep = Clock::now();
}

namespace {

// GLib writes debug and info messages to standard output when
// G_MESSAGES_DEBUG asks for them, and the store's libraries log freely; the
// tools' standard output carries their document alone.
GLogWriterOutput quietWriter(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

std::optional<std::string> runWatched(std::function<void(const Watch&)> work) {
  // GLib takes one writer for the process and aborts at a second; the
  // module and its reader each hold this code, so the mark is GLib's own.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    if (g_quark_try_string("vessik-quiet-log")) return;
    g_quark_from_static_string("vessik-quiet-log");
    g_log_set_writer_func(quietWriter, nullptr, nullptr);
  });
  auto state = std::make_shared<Watch::State>();
  std::thread([state, work = std::move(work)] {
    // Clients deliver their signals to the context that was the thread's
    // default when they were made: this thread's own, never the main one.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    work(Watch(state));
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
  }).detach();

  std::unique_lock lock(state->mutex);
  while (!state->finished) {
    const auto due = state->lastStep + stallLimit;
    if (state->changed.wait_until(lock, due, [&] { return state->finished; })) break;
    if (Clock::now() < state->lastStep + stallLimit) continue;
    // Calls that take the cancellable return at once; a wait inside the
    // libraries that does not is given a moment, then left behind.
    const std::string what = state->what;
    g_cancellable_cancel(state->cancellable);
    if (state->changed.wait_for(lock, std::chrono::milliseconds(300),
                                [&] { return state->finished; })) {
      break;
    }
    return notAnswering(what);
  }
  if (g_cancellable_is_cancelled(state->cancellable)) return notAnswering(state->what);
  return std::nullopt;
}

std::string failure(const std::string& what, GError*& error) {
  std::string message =
      error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)
          ? notAnswering(what)
          : "cannot read " + what + ": " +
                (error && error->message ? platform::text::validText(error->message)
                                         : std::string("unknown error"));
  g_clear_error(&error);
  return message;
}

namespace {

constexpr const char* registryName = "org.gnome.evolution.dataserver.Sources5";
constexpr int busQuestionMs = 200;

}  // namespace

namespace {

std::optional<bool> askBus(GDBusConnection* bus, const char* method, GVariant* arguments,
                           const char* replyType, const Watch& watch,
                           const std::function<bool(GVariant*)>& read) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, busQuestionMs,
      watch.cancellable(), &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  bool answer = read(reply);
  g_variant_unref(reply);
  return answer;
}

}  // namespace

bool storeOnBus(GDBusConnection* bus, const Watch& watch) {
  auto owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", registryName), "(b)", watch,
                      [](GVariant* reply) {
                        gboolean has = FALSE;
                        g_variant_get(reply, "(b)", &has);
                        return has != FALSE;
                      });
  if (owned.value_or(false)) return true;
  auto activatable =
      askBus(bus, "ListActivatableNames", nullptr, "(as)", watch, [](GVariant* reply) {
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        bool found = false;
        const char* name = nullptr;
        while (g_variant_iter_next(names, "&s", &name))
          found = found || g_strcmp0(name, registryName) == 0;
        g_variant_iter_free(names);
        return found;
      });
  return activatable.value_or(false);
}

std::expected<GDBusConnection*, std::string> sessionBus(const Watch& watch) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, watch.cancellable(), &error);
  if (!bus) {
    // A bus that cannot be reached is no bus; one that stops answering is.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      return std::unexpected(failure("the session bus", error));
    }
    g_clear_error(&error);
    return nullptr;
  }
  // GLib ends the whole process when the bus goes away; here that is a
  // failure of the read, reported as such.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // The libraries take the same connection from GLib; it must outlive this
  // call for the setting to hold, so it is kept for the process.
  static GDBusConnection* const kept = bus;
  (void)kept;
  return bus;
}

bool present() {
  if (!sessionBusAddress()) return false;
  auto found = readWatched<bool>([](const Watch& watch) -> std::expected<bool, std::string> {
    auto bus = sessionBus(watch);
    if (!bus) return std::unexpected(bus.error());
    return *bus && storeOnBus(*bus, watch);
  });
  return !found || *found;
}

}  // namespace platform::stores::evolution
