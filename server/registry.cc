/*
 * Keeps a shared owner of each registered exchange under its raw address, so an entry keeps its
 * object alive until unregisterExchange() takes it out. Taking out the last entry signals the
 * condition variable on which waitUntilNoLiveExchanges() sleeps.
 */
#include "server/registry.h"

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace server {
namespace {

struct Registry {
  std::mutex lock;
  std::condition_variable emptied;
  std::unordered_map<const Exchange*, std::shared_ptr<Exchange>> exchanges;
};

Registry& registry() {
  // Never destroyed: connection handlers may still run while the process exits.
  static auto* instance = new Registry;
  return *instance;
}

}  // namespace

void registerExchange(std::shared_ptr<Exchange> exchange) {
  auto& r = registry();
  const Exchange* key = exchange.get();
  std::lock_guard hold(r.lock);
  r.exchanges.emplace(key, std::move(exchange));
}

void unregisterExchange(const Exchange* exchange) {
  auto& r = registry();
  std::shared_ptr<Exchange> released;  // freed after the lock is let go
  {
    std::lock_guard hold(r.lock);
    auto found = r.exchanges.find(exchange);
    if (found == r.exchanges.end()) return;
    // Moving the pointer out first keeps erase() from destroying the Exchange under the lock,
    // where a destructor that called back in here would deadlock on the non-recursive mutex.
    released = std::move(found->second);
    r.exchanges.erase(found);
    if (!r.exchanges.empty()) return;
  }
  r.emptied.notify_all();
}

std::size_t liveExchangeCount() {
  auto& r = registry();
  std::lock_guard hold(r.lock);
  return r.exchanges.size();
}

bool waitUntilNoLiveExchanges(std::chrono::milliseconds limit) {
  auto& r = registry();
  std::unique_lock hold(r.lock);
  return r.emptied.wait_for(hold, limit, [&] { return r.exchanges.empty(); });
}

}  // namespace server
