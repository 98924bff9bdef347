#pragma once
// For the generated entry point of a store built in two stages
// (vessik_add_store with PROBE): a light module that tells an absent store
// with few libraries of its own, and the reader beside it, with the store's
// libraries, loaded only when the store may be there. Loading a desktop's
// libraries can take longer than a whole run without its store.

#include <dlfcn.h>

#include <string>

#include "platform/stores/module.h"

namespace platform::stores {

// The reader `file` in the folder of the module that holds `anchor`, loaded
// once and kept; none when it is not there or cannot be loaded.
inline const Module* readerBeside(const void* anchor, const char* file) {
  Dl_info info{};
  if (!dladdr(anchor, &info) || !info.dli_fname) return nullptr;
  std::string path = info.dli_fname;
  path = path.substr(0, path.rfind('/') + 1) + file;
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return nullptr;
  using Entry = const Module* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, readerEntry));
  const Module* module = entry ? entry() : nullptr;
  return module && module->version == Module::currentVersion ? module : nullptr;
}

}  // namespace platform::stores
