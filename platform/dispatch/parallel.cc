/*
 * Threads draw indices from one shared atomic counter, so a slow index holds up only its own
 * thread; the joins keep the captured locals alive until every helper is done.
 */
#include "platform/dispatch/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::dispatch {

std::size_t usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency() may return 0 when the number is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallelFor(std::size_t count, std::size_t threads,
                 const std::function<IndexWork(std::size_t thread)>& worker) {
  std::atomic<std::size_t> next{0};
  auto work = [&](std::size_t thread) {
    IndexWork each = worker(thread);
    if (!each) return;
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      if (!each(i)) next.store(count);
    }
  };
  std::vector<std::thread> helpers;
  // With 8 threads and 3 indices, helpers 1 and 2 start.
  for (std::size_t t = 1; t < std::min(threads, count); ++t) {
    try {
      helpers.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;  // fewer threads than hoped for: the ones running share the work
    }
  }
  work(0);
  for (auto& helper : helpers) helper.join();
}

}  // namespace platform::dispatch
