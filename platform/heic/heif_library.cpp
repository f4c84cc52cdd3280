#include "platform/heic/heif_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::platform {

namespace {

std::expected<HeifLibrary, std::string> load_heif() {
  // QV_HEIF_SONAME: the soname of the libheif the build found.
  const auto library = RuntimeLibrary::open(QV_HEIF_SONAME);
  if (!library) return std::unexpected(library.error());
  HeifLibrary table;
  std::expected<void, std::string> bound;
#define QV_HEIF_BIND(name) if (bound) bound = library->bind(#name, table.name);
  QV_HEIF_FUNCTIONS(QV_HEIF_BIND)
#undef QV_HEIF_BIND
  if (!bound) return std::unexpected(bound.error());
  return table;
}

}  // namespace

const std::expected<HeifLibrary, std::string>& heif_library() {
  static const std::expected<HeifLibrary, std::string> loaded = load_heif();
  return loaded;
}

}  // namespace quorvanta::platform
