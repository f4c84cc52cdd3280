#include "core/imaging/avif_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::core {

const std::expected<AvifLibrary, std::string>& avif_library() {
  // QV_AVIF_SONAME: the soname of the libavif the build found.
  static const std::expected<AvifLibrary, std::string> loaded = QV_RUNTIME_LOAD(AvifLibrary, QV_AVIF_SONAME, QV_AVIF_FUNCTIONS);
  return loaded;
}

}  // namespace quorvanta::core
