#include "platform/stores/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace platform::stores {
namespace {

// Beside the program, so that an unpacked or relocated install finds its own
// modules and never another install's.
std::filesystem::path modulesFolder() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path() / "stores";
}

const Module* load(std::string_view name) {
  const auto folder = modulesFolder();
  if (folder.empty()) return nullptr;
  const auto path = folder / ("vessik-store-" + std::string(name) + ".so");
  // The usual case of an absent store costs one stat.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return nullptr;
  // Never unloaded: the store's libraries register types and threads with
  // the process that cannot be taken back.
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return nullptr;
  using Entry = const Module* (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, moduleEntry));
  const Module* module = entry ? entry() : nullptr;
  if (!module || module->version != Module::currentVersion) return nullptr;
  return module;
}

}  // namespace

const Module* loadedModule(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, const Module*, std::less<>> loaded;
  std::lock_guard lock(mutex);
  auto it = loaded.find(name);
  if (it == loaded.end()) it = loaded.emplace(std::string(name), load(name)).first;
  return it->second;
}

}  // namespace platform::stores
