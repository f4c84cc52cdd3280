#include "core/imaging/avif_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::core {

const std::expected<AvifLibrary, std::string>& avif_library() {
  // QV_AVIF_SONAME: the soname of the libavif the build found.
  static const std::expected<AvifLibrary, std::string> loaded = platform::load_function_table<AvifLibrary>(
      QV_AVIF_SONAME, [](const platform::RuntimeLibrary& library, AvifLibrary& table) {
        std::expected<void, std::string> bound;
        QV_AVIF_FUNCTIONS(QV_RUNTIME_BIND)
        return bound;
      });
  return loaded;
}

}  // namespace quorvanta::core
