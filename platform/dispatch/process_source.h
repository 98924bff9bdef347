#pragma once
// A watch on the exit of another process, reported on a queue.
//
// resume() arms the watch: the registration handler then runs once on the
// queue, after the watch is installed, and the event handler runs once on the
// queue after the watched process has exited (at once when it no longer exists
// when the watch is armed). Set both handlers before resume(). The source must
// live as long as the watch should stay armed.
//
// Where the system refuses a process descriptor (pidfd_open), the process is
// looked at every quarter of a second instead, so the exit is reported all
// the same, a little later.

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <functional>
#include <memory>

namespace platform::dispatch {

class ProcessExitSource {
 public:
  ProcessExitSource(pid_t process, asio::io_context& queue);
  ~ProcessExitSource();
  ProcessExitSource(const ProcessExitSource&) = delete;
  ProcessExitSource& operator=(const ProcessExitSource&) = delete;

  void setEventHandler(std::function<void()> handler);
  void setRegistrationHandler(std::function<void()> handler);
  void resume();

  struct State;  // shared with the queue's handlers

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::dispatch
