#pragma once
// What the reading of Evolution Data Server's address books and calendars
// shares besides the bus (bus.h): its source registry, in a fixed order.

#include <libedataserver/libedataserver.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/stores/evolution/bus.h"

namespace platform::stores::evolution {

// The store's source registry, on the calling (watched) thread. None, without
// failure, when there is no session bus or no Evolution Data Server on it:
// decided from the bus address and one question to the bus, without
// starting anything.
std::expected<std::optional<Ref<ESourceRegistry>>, std::string> openRegistry(const Watch& watch);

// The enabled sources that carry `extension` (E_SOURCE_EXTENSION_ADDRESS_BOOK,
// E_SOURCE_EXTENSION_CALENDAR), their parents enabled too, in the registry's
// order: by display name, then by UID, so that every run lists them alike.
std::vector<Ref<ESource>> enabledSources(ESourceRegistry* registry, const char* extension);

// Every enabled source of `extension` in the registry's order, each read by
// `readOne` into `into`, all on a watched thread: nothing, without failure,
// where there is no session bus or no store on it; the first failure, or a
// stall, otherwise.
template <class T>
std::expected<std::vector<T>, std::string> readEnabledSources(
    const char* extension,
    std::function<std::expected<void, std::string>(ESourceRegistry*, ESource*, const Watch&,
                                                   std::vector<T>& into)>
        readOne) {
  if (!sessionBusAddress()) return {};
  return readWatched<std::vector<T>>([extension, readOne = std::move(readOne)](const Watch& watch)
                                         -> std::expected<std::vector<T>, std::string> {
    auto registry = openRegistry(watch);
    if (!registry) return std::unexpected(registry.error());
    std::vector<T> read;
    if (!*registry) return read;
    ESourceRegistry* sources = registry->value().get();
    for (const auto& source : enabledSources(sources, extension)) {
      if (auto one = readOne(sources, source.get(), watch, read); !one) {
        return std::unexpected(one.error());
      }
    }
    return read;
  });
}

// The source's display name as valid text.
std::string displayName(ESource* source);

}  // namespace platform::stores::evolution
