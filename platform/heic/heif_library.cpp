#include "platform/heic/heif_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::platform {

const std::expected<HeifLibrary, std::string>& heif_library() {
  // QV_HEIF_SONAME: the soname of the libheif the build found.
  static const std::expected<HeifLibrary, std::string> loaded = QV_RUNTIME_LOAD(HeifLibrary, QV_HEIF_SONAME, QV_HEIF_FUNCTIONS);
  return loaded;
}

}  // namespace quorvanta::platform
