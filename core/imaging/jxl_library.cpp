#include "core/imaging/jxl_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::core {

namespace {

std::expected<JxlLibrary, std::string> load_jxl() {
  // QV_JXL_SONAME: the soname of the libjxl the build found.
  const auto library = platform::RuntimeLibrary::open(QV_JXL_SONAME);
  if (!library) return std::unexpected(library.error());
  JxlLibrary table;
  std::expected<void, std::string> bound;
#define QV_JXL_BIND(name) if (bound) bound = library->bind(#name, table.name);
  QV_JXL_FUNCTIONS(QV_JXL_BIND)
#undef QV_JXL_BIND
  if (!bound) return std::unexpected(bound.error());
  return table;
}

}  // namespace

const std::expected<JxlLibrary, std::string>& jxl_library() {
  static const std::expected<JxlLibrary, std::string> loaded = load_jxl();
  return loaded;
}

}  // namespace quorvanta::core
