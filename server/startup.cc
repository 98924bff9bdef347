#include "server/startup.h"

#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>

#include "completion/availability.h"
#include "platform/dispatch/process_source.h"
#include "platform/dispatch/queues.h"
#include "platform/streams.h"
#include "platform/transport/listener.h"
#include "server/registry.h"
#include "server/settings.h"

namespace server {
namespace {

using platform::Ending;

using platform::transport::Connection;
using platform::transport::ConnectionState;
using platform::transport::Listener;
using platform::transport::ListenerState;

// The parent's process id once the first process has adopted us.
constexpr pid_t adoptedByInit = 1;

const Ending parentGone{.exitCode = 0};

// Written by a main-queue handler that ends the server, read by serve() once
// the main loop has stopped; both on the main thread.
std::optional<Ending>& ending() {
  static std::optional<Ending> value;
  return value;
}

void end(Ending why) {
  if (!ending()) ending() = std::move(why);
  platform::dispatch::stopMain();
}

void accept(std::shared_ptr<Connection> connection) {
  auto exchange = std::make_shared<Exchange>(connection);
  registerExchange(exchange);
  connection->setStateHandler([exchange](ConnectionState state, const std::string&) {
    // A write that failed means the client has gone, whatever it was sent.
    if (state == ConnectionState::failed) exchange->clientGone();
    if (state == ConnectionState::failed || state == ConnectionState::cancelled) {
      unregisterExchange(exchange.get());
    }
  });
  exchange->start();
}

// False when the parent is already gone, so that the watch is never armed.
bool watchParent() {
  pid_t parent = getppid();
  if (parent == adoptedByInit) return false;
  // Held for the life of the process so that the watch stays armed.
  static auto* watch =
      new platform::dispatch::ProcessExitSource(parent, platform::dispatch::mainQueue());
  watch->setEventHandler([] { end(parentGone); });
  // A parent that died before the watch was installed is noticed here: the
  // process has been handed to another parent by then.
  watch->setRegistrationHandler([parent] {
    if (getppid() != parent) end(parentGone);
  });
  watch->resume();
  return true;
}

// A host that has stopped reading (or closed) the pipe does not stop the
// server: the line is lost, and the requests it serves are not.
void writeReadyLine(std::uint16_t port) {
  auto [availability, missingModel] = completion::startupAvailability(settings().engine);
  // A model name that the engine does not know is a setup fault the ready
  // line's word cannot tell from an engine that is down or still loading.
  if (missingModel) platform::streams::writeError(*missingModel + "\n");
  std::string line = "listening on 127.0.0.1:" + std::to_string(port) + " (" +
                     std::string(completion::word(availability)) + ")\n";
  [[maybe_unused]] bool written = platform::streams::writeOutput(line);
}

}  // namespace

std::expected<std::uint16_t, std::string> startListening(std::uint16_t port) {
  auto created =
      Listener::create({.host = "127.0.0.1", .port = port, .allowLocalEndpointReuse = true});
  if (!created) return std::unexpected(created.error());
  // Kept for the life of the process; nobody uses it after start-up.
  static Listener* listener = nullptr;
  listener = created->release();
  listener->setNewConnectionHandler(accept);
  listener->setStateHandler([port](ListenerState state, const std::string& error) {
    switch (state) {
      case ListenerState::ready:
        writeReadyLine(port);
        return;
      case ListenerState::failed:
        end({.error = "listener failed: " + error + "\n", .exitCode = 1});
        return;
    }
  });
  // The listener takes connections itself on the loop that the first of them
  // is leased to: an idle server then wakes one thread for a request, which
  // accepts, reads and answers it, rather than the main thread and then that
  // loop's. While that thread is lent to an answer, the listener's threads
  // hand what they take to the main queue, which sends it to a free loop.
  listener->start(platform::dispatch::mainQueue(), platform::dispatch::firstGlobalLoop());
  return listener->port();
}

platform::Ending serve(std::uint16_t port, Settings given) {
  // A write to a pipe without a reader fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  platform::transport::raiseDescriptorLimit();
  setSettings(std::move(given));
  if (!watchParent()) return parentGone;
  if (!settings().engineIgnored.empty()) {
    platform::streams::writeError(settings().engineIgnored);
  }
  auto listening = startListening(port);
  if (!listening) {
    return platform::failure(
        "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + listening.error(), 1);
  }
  platform::dispatch::runMainUntilStopped();
  return ending().value_or(parentGone);
}

}  // namespace server
