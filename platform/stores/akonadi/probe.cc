#include "platform/stores/akonadi/probe.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/stores/session_bus.h"

namespace platform::stores::akonadi {
namespace {

constexpr int busQuestionMs = 1000;

// The server's name on the bus, in the instance that AKONADI_INSTANCE names.
std::string serverName() {
  std::string name = "org.freedesktop.Akonadi";
  if (auto instance = platform::environment::nonEmptyVariable("AKONADI_INSTANCE")) {
    name += "." + *instance;
  }
  return name;
}

// One question to the bus on a connection of our own, which is closed after:
// the process's shared connection, and what GLib does when it closes, stay
// the store's library's.
bool serverOnBus(const std::string& address, const std::string& name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, busQuestionMs, nullptr, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  // A bus that does not answer in time may hold the server.
  const bool unanswered = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return owned || unanswered;
}

}  // namespace

bool present() {
  auto address = sessionBusAddress();
  if (!address) return false;
  // Connecting may block on a bus that accepts and never answers: the
  // question runs on a thread of its own, left to end with the process when
  // it stalls.
  struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    std::optional<bool> owned;
  };
  auto answer = std::make_shared<Answer>();
  std::thread([answer, address = *address, name = serverName()] {
    const bool owned = serverOnBus(address, name);
    std::lock_guard lock(answer->mutex);
    answer->owned = owned;
    answer->given.notify_all();
  }).detach();
  std::unique_lock lock(answer->mutex);
  if (!answer->given.wait_for(lock, stallLimit, [&] { return answer->owned.has_value(); })) {
    return true;
  }
  return *answer->owned;
}

}  // namespace platform::stores::akonadi
