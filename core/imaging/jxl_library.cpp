#include "core/imaging/jxl_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::core {

const std::expected<JxlLibrary, std::string>& jxl_library() {
  // QV_JXL_SONAME: the soname of the libjxl the build found.
  static const std::expected<JxlLibrary, std::string> loaded = QV_RUNTIME_LOAD(JxlLibrary, QV_JXL_SONAME, QV_JXL_FUNCTIONS);
  return loaded;
}

}  // namespace quorvanta::core
