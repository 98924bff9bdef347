#pragma once
// Work shared out among a few threads for the length of one call.

#include <cstddef>
#include <functional>

namespace platform::dispatch {

// The processors this process may run on (its affinity mask, which taskset
// and container limits narrow), at least 1.
std::size_t usableCores();

// What one thread does with an index; false stops the indices not yet
// handed out.
using IndexWork = std::function<bool(std::size_t index)>;

// Hands out the indices [0, count) in ascending order, each once, to up to
// `threads` threads at once, the calling thread among them, and returns when
// every index handed out is done. Each thread first calls `worker` with its
// number (0 on the calling thread) for what it does with its indices, such as
// a parser or decoder of its own; an empty function leaves the thread's share
// to the others, as does a thread that the system will not start; the
// calling thread works whatever `threads` is. After a call that returns
// false no index is handed out any more (those already handed out are still
// done), so every index left undone is above one whose call failed.
void parallelFor(std::size_t count, std::size_t threads,
                 const std::function<IndexWork(std::size_t thread)>& worker);

}  // namespace platform::dispatch
