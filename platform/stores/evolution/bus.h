#pragma once
// Evolution Data Server on the session bus: whether it is there, and reading
// it under deadlines of our own. GIO alone, so that the module can tell an
// absent store without loading the store's own libraries. Inside the module
// only: its GLib types stay out of everything the programs include.
//
// The store's libraries wait as long as D-Bus lets them (25 s a call) and some
// of their waits cannot be cancelled, so every read runs on a thread of its
// own, with a main context of its own, and the caller stops waiting when a
// step makes no progress for `stallLimit`: it gets the failure at once, and
// the thread is left to end with the process.

#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/stores/session_bus.h"

namespace platform::stores::evolution {

// Handed to a read on its own thread.
class Watch {
 public:
  struct State;
  explicit Watch(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Cancelled when the caller stops waiting; give it to every call that takes one.
  GCancellable* cancellable() const;
  // A step is done: the stall limit counts afresh from now.
  void advanced() const;
  // What is being read, for the failure's sentence ("address book \"Personal\"").
  void reading(std::string what) const;

 private:
  std::shared_ptr<State> state_;
};

// Runs `work` on a thread of its own and waits for it. Returns nothing when it
// finished, or, when a step stalled, "cannot read <what>: the store did not
// answer within 4 seconds". `work` must own everything it touches: when it
// stalls it may go on running after this returns.
std::optional<std::string> runWatched(std::function<void(const Watch&)> work);

// The same, for a read with a result.
template <class T>
std::expected<T, std::string> readWatched(
    std::function<std::expected<T, std::string>(const Watch&)> read) {
  auto result = std::make_shared<std::optional<std::expected<T, std::string>>>();
  auto stalled =
      runWatched([result, read = std::move(read)](const Watch& watch) { *result = read(watch); });
  if (stalled) return std::unexpected(*stalled);
  return std::move(**result);
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

// The failure of a library call as a sentence, naming what was read; a call
// cut short by the watch reads as a store that did not answer. Frees the
// error and clears it.
std::string failure(const std::string& what, GError*& error);

// The session bus, which the store's libraries share with us (GLib keeps one
// connection), set not to end the process when it closes. None when it
// cannot be reached; a failure when it does not answer.
std::expected<GDBusConnection*, std::string> sessionBus(const Watch& watch);

// Whether the store's source registry runs on the bus or the bus can start it.
bool storeOnBus(GDBusConnection* bus, const Watch& watch);

// Whether the store may be there: false, after a fraction of a second at
// most, where there is no session bus, or no store on it; true otherwise
// (also when the bus does not answer: reading the store tells why).
bool present();

}  // namespace platform::stores::evolution
