#include "server/startup.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "completion/availability.h"
#include "platform/dispatch/process_source.h"
#include "platform/dispatch/queues.h"
#include "platform/model_engine/engine.h"
#include "platform/streams.h"
#include "platform/transport/listener.h"
#include "server/command_line.h"
#include "server/registry.h"
#include "server/settings.h"
#include "server/usage.h"

namespace server {
namespace {

using platform::transport::Connection;
using platform::transport::ConnectionState;
using platform::transport::Listener;
using platform::transport::ListenerState;

void accept(std::shared_ptr<Connection> connection) {
  auto exchange = std::make_shared<Exchange>(connection);
  registerExchange(exchange);
  connection->setStateHandler([exchange](ConnectionState state, const std::string&) {
    if (state == ConnectionState::failed || state == ConnectionState::cancelled) {
      unregisterExchange(exchange.get());
    }
  });
  exchange->start();
}

void watchParent() {
  pid_t parent = getppid();
  // Adopted by the first process: the parent is already gone.
  if (parent == 1) platform::streams::exitProcess(0);
  // Held for the life of the process so that the watch stays armed.
  static auto* watch =
      new platform::dispatch::ProcessExitSource(parent, platform::dispatch::mainQueue());
  watch->setEventHandler([] { platform::streams::exitProcess(0); });
  // A parent that died before the watch was installed is noticed here: the
  // process has been handed to another parent by then.
  watch->setRegistrationHandler([parent] {
    if (getppid() != parent) platform::streams::exitProcess(0);
  });
  watch->resume();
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
    if (state == ListenerState::ready) {
      platform::streams::writeOutput("listening on 127.0.0.1:" + std::to_string(port) + " (" +
                                     completion::availability() + ")\n");
    } else if (state == ListenerState::failed) {
      platform::streams::writeError("listener failed: " + error + "\n");
      platform::streams::exitProcess(1);
    }
  });
  listener->start(platform::dispatch::mainQueue());
  return listener->port();
}

void run(const std::vector<std::string>& arguments) {
  auto value = argument(arguments, "--port");
  if (!value) usageFailure();
  // Every number the parser accepts is a usable port here; 0 lets the system choose.
  auto port = parsePort(*value);
  if (!port) usageFailure();
  const char* key = std::getenv("VESSIK_AI_KEY");
  setApiKey(key ? key : "");
  watchParent();
  platform::model_engine::configure();
  auto listening = startListening(*port);
  if (!listening) {
    platform::streams::writeError("cannot listen on 127.0.0.1:" + std::to_string(*port) + ": " +
                                  listening.error() + "\n");
    platform::streams::exitProcess(1);
  }
  platform::dispatch::dispatchMain();
}

}  // namespace server
