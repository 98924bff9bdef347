// fake-engine --script FILE --port N
// Plays a scripted chat-completions engine on 127.0.0.1 (the script format is in
// fake_engine.h) until it receives SIGINT or SIGTERM. Port 0 lets the system
// choose; the first line on standard output names the port actually used.
#include <signal.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/streams.h"
#include "platform/testing/fake_engine/fake_engine.h"

namespace {

[[noreturn]] void usage() {
  platform::streams::writeError("usage: fake-engine --script <file> [--port <port>]\n");
  platform::streams::exitProcess(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) usage();
    std::string_view value = argv[++i];
    if (arg == "--script") {
      script = value;
    } else if (arg == "--port") {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
        usage();
      }
    } else {
      usage();
    }
  }
  if (script.empty()) usage();
  auto parsed = testing_support::readScript(script);
  if (!parsed) {
    platform::streams::writeError("fake-engine: " + parsed.error() + "\n");
    return 2;
  }

  // Blocked before any thread starts, so that every thread inherits the mask
  // and the signals are taken only by sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    testing_support::FakeEngine engine(std::move(*parsed), port);
    platform::streams::writeOutput("listening on 127.0.0.1:" + std::to_string(engine.port()) +
                                   "\n");
    int received = 0;
    sigwait(&stop, &received);
  } catch (const std::exception& e) {
    platform::streams::writeError(std::string("fake-engine: ") + e.what() + "\n");
    return 1;
  }
  return 0;
}
