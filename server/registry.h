#pragma once
// The registry of live exchanges: it holds each Exchange from the acceptance
// of its connection until the connection is cancelled or fails. Keyed by the
// object's identity. Safe from any thread; one lock guards it and is held
// only around one insertion or removal.

#include <chrono>
#include <cstddef>
#include <memory>

#include "server/exchange.h"

namespace server {

void registerExchange(std::shared_ptr<Exchange> exchange);

// Removes `exchange` if it is registered; removing it twice does nothing.
void unregisterExchange(const Exchange* exchange);

// Only tests call these two: they observe the registry from inside the
// process, where no client can see it.
std::size_t liveExchangeCount();

// Waits until no exchange is registered, or `limit` has passed; true when empty.
bool waitUntilNoLiveExchanges(std::chrono::milliseconds limit);

}  // namespace server
