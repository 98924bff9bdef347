#include "platform/dispatch/process_source.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

namespace platform::dispatch {

struct ProcessExitSource::State {
  State(pid_t p, asio::io_context& q) : process(p), queue(q) {}
  pid_t process;
  asio::io_context& queue;
  std::function<void()> onExit;
  std::function<void()> onRegistered;
  std::optional<asio::posix::stream_descriptor> descriptor;
  std::optional<asio::steady_timer> poll;
};

namespace {

// How often a process is looked at when the system gives no process descriptor.
constexpr auto pollInterval = std::chrono::milliseconds(250);

// Whether the watched process is still there, asked without a descriptor. A
// parent that has died has handed us to another one; any other process is
// gone when it can no longer be signalled (a zombie still can, until reaped).
bool stillThere(pid_t process, bool isParent) {
  if (isParent) return ::getppid() == process;
  return ::kill(process, 0) == 0 || errno != ESRCH;
}

void pollNext(const std::shared_ptr<ProcessExitSource::State>& state, bool isParent) {
  state->poll->expires_after(pollInterval);
  state->poll->async_wait([state, isParent](const std::error_code& error) {
    if (error) return;
    if (!stillThere(state->process, isParent)) {
      if (state->onExit) state->onExit();
      return;
    }
    pollNext(state, isParent);
  });
}

}  // namespace

ProcessExitSource::ProcessExitSource(pid_t process, asio::io_context& queue)
    : state_(std::make_shared<State>(process, queue)) {}

ProcessExitSource::~ProcessExitSource() {
  asio::post(state_->queue, [state = state_] {
    state->descriptor.reset();
    state->poll.reset();
  });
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
  if (fd < 0 && !gone) {
    // pidfd_open is missing (ENOSYS before Linux 5.3) or refused (EPERM under
    // older container seccomp profiles): the process is looked at instead.
    bool isParent = ::getppid() == state->process;
    state->poll.emplace(state->queue);
    pollNext(state, isParent);
  }
  asio::post(state->queue, [state, gone] {
    if (state->onRegistered) state->onRegistered();
    if (gone && state->onExit) state->onExit();
  });
}

}  // namespace platform::dispatch
