#include "platform/dispatch/process_source.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <optional>

namespace platform::dispatch {

struct ProcessExitSource::State {
  State(pid_t p, asio::io_context& q) : process(p), queue(q) {}
  pid_t process;
  asio::io_context& queue;
  std::function<void()> onExit;
  std::function<void()> onRegistered;
  std::optional<asio::posix::stream_descriptor> descriptor;
};

ProcessExitSource::ProcessExitSource(pid_t process, asio::io_context& queue)
    : state_(std::make_shared<State>(process, queue)) {}

ProcessExitSource::~ProcessExitSource() {
  asio::post(state_->queue, [state = state_] { state->descriptor.reset(); });
}

void ProcessExitSource::setEventHandler(std::function<void()> handler) {
  state_->onExit = std::move(handler);
}

void ProcessExitSource::setRegistrationHandler(std::function<void()> handler) {
  state_->onRegistered = std::move(handler);
}

void ProcessExitSource::resume() {
  auto state = state_;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, state->process, 0));
  if (fd >= 0) {
    // A process descriptor becomes readable when the process has exited.
    state->descriptor.emplace(state->queue, fd);
    state->descriptor->async_wait(asio::posix::stream_descriptor::wait_read,
                                  [state](const std::error_code& error) {
                                    if (!error && state->onExit) state->onExit();
                                  });
  }
  bool gone = fd < 0 && errno == ESRCH;
  asio::post(state->queue, [state, gone] {
    if (state->onRegistered) state->onRegistered();
    if (gone && state->onExit) state->onExit();
  });
}

}  // namespace platform::dispatch
