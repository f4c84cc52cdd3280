#include "platform/library/runtime_library.h"

#include <dlfcn.h>

#include <mutex>

namespace quorvanta::platform {

namespace {

// dlerror's text belongs to the calling thread but is cleared by the next
// dl* call; one lock keeps each call and its text together.
std::mutex& loader_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string loader_words(std::string fallback) {
  const char* why = ::dlerror();
  return why != nullptr ? std::string(why) : fallback;
}

}  // namespace

std::expected<RuntimeLibrary, std::string> RuntimeLibrary::open(const char* soname) {
  const std::lock_guard lock(loader_mutex());
  ::dlerror();
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(loader_words(std::string(soname) + ": cannot be loaded"));
  return RuntimeLibrary(handle);
}

std::expected<void*, std::string> RuntimeLibrary::symbol(const char* name) const {
  const std::lock_guard lock(loader_mutex());
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return std::unexpected(loader_words(std::string("undefined symbol: ") + name));
  return address;
}

}  // namespace quorvanta::platform
