#include "platform/heic/heif_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::platform {

const std::expected<HeifLibrary, std::string>& heif_library() {
  // QV_HEIF_SONAME: the soname of the libheif the build found.
  static const std::expected<HeifLibrary, std::string> loaded = load_function_table<HeifLibrary>(
      QV_HEIF_SONAME, [](const RuntimeLibrary& library, HeifLibrary& table) {
        std::expected<void, std::string> bound;
        QV_HEIF_FUNCTIONS(QV_RUNTIME_BIND)
        return bound;
      });
  return loaded;
}

}  // namespace quorvanta::platform
