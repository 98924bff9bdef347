#include "platform/stores/stores.h"

#include <array>
#include <string_view>

#include "platform/stores/files/files.h"
#include "platform/stores/module.h"

namespace platform::stores {
namespace {

// The desktops' stores, in the order they are read, by their modules' names.
constexpr std::array<std::string_view, 3> desktopStores{"evolution", "akonadi", "thunderbird"};

// Every store's collections in order, each marked with its store's place;
// the first failure ends the read.
template <class Collections, class Read>
Collections everyStore(Read read, Collections (*files)()) {
  typename Collections::value_type all;
  std::size_t place = 0;
  // Whether the read goes on to the next store: not after an address book
  // that failed part of the way.
  auto add = [&](Collections& collections) {
    for (auto& collection : *collections) {
      bool failed = false;
      if constexpr (requires { collection.store; }) collection.store = place;
      if constexpr (requires { collection.failure; }) failed = collection.failure.has_value();
      all.push_back(std::move(collection));
      if (failed) return false;
    }
    ++place;
    return true;
  };
  for (auto name : desktopStores) {
    const Module* module = loadedModule(name);
    if (!module) {
      ++place;
      continue;
    }
    Collections collections = read(*module);
    if (!collections) return collections;
    if (!add(collections)) return all;
  }
  Collections collections = files();
  if (!collections) return collections;
  add(collections);
  return all;
}

}  // namespace

AddressBooks addressBooks() {
  return everyStore<AddressBooks>([](const Module& module) { return module.addressBooks(); },
                                  &files::addressBooks);
}

Calendars calendars() {
  return everyStore<Calendars>([](const Module& module) { return module.calendars(); },
                               &files::calendars);
}

}  // namespace platform::stores
