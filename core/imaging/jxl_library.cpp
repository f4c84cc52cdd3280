#include "core/imaging/jxl_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::core {

const std::expected<JxlLibrary, std::string>& jxl_library() {
  // QV_JXL_SONAME: the soname of the libjxl the build found.
  static const std::expected<JxlLibrary, std::string> loaded = platform::load_function_table<JxlLibrary>(
      QV_JXL_SONAME, [](const platform::RuntimeLibrary& library, JxlLibrary& table) {
        std::expected<void, std::string> bound;
        QV_JXL_FUNCTIONS(QV_RUNTIME_BIND)
        return bound;
      });
  return loaded;
}

}  // namespace quorvanta::core
