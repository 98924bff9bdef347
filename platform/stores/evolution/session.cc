#include "platform/stores/evolution/session.h"

#include <algorithm>

#include "platform/text.h"

namespace platform::stores::evolution {

std::expected<std::optional<Ref<ESourceRegistry>>, std::string> openRegistry(const Watch& watch) {
  if (!sessionBusAddress()) return std::nullopt;
  auto bus = sessionBus(watch);
  if (!bus) return std::unexpected(bus.error());
  if (!*bus) return std::nullopt;
  const bool there = storeOnBus(*bus, watch);
  watch.advanced();
  if (!there) return std::nullopt;
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(watch.cancellable(), &error);
  if (!registry) {
    return std::unexpected(failure("the desktop's source registry", error));
  }
  watch.advanced();
  return Ref<ESourceRegistry>(registry);
}

std::vector<Ref<ESource>> enabledSources(ESourceRegistry* registry, const char* extension) {
  std::vector<Ref<ESource>> sources;
  GList* listed = e_source_registry_list_enabled(registry, extension);
  for (GList* link = listed; link; link = link->next) sources.emplace_back(E_SOURCE(link->data));
  g_list_free(listed);
  std::stable_sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
    int byName =
        g_utf8_collate(e_source_get_display_name(a.get()), e_source_get_display_name(b.get()));
    if (byName != 0) return byName < 0;
    return g_strcmp0(e_source_get_uid(a.get()), e_source_get_uid(b.get())) < 0;
  });
  return sources;
}

std::string displayName(ESource* source) {
  const char* name = e_source_get_display_name(source);
  return platform::text::validText(name ? name : "");
}

}  // namespace platform::stores::evolution
