#pragma once
// The two queues every handler of the model server runs on.
//
// The main queue is serial: its handlers run one after another on the thread
// that calls dispatchMain() (the main thread). The global queue is concurrent:
// a fixed pool of threads on which handlers of different connections run at
// the same time; callers that need one-at-a-time order make a strand on it.
//
// Both live for the whole process and are never destroyed, so handlers may be
// posted to them from any thread at any time, also while the process exits.

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

namespace platform::dispatch {

asio::io_context& mainQueue();
asio::thread_pool& globalQueue();

// Runs the main queue on the calling thread for ever. The process ends only by
// exiting from inside a handler.
[[noreturn]] void dispatchMain();

}  // namespace platform::dispatch
