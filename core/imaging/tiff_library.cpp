#include "core/imaging/tiff_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::core {

const std::expected<TiffLibrary, std::string>& tiff_library() {
  // QV_TIFF_SONAME: the soname of the libtiff the build found.
  static const std::expected<TiffLibrary, std::string> loaded =
      platform::load_function_table<TiffLibrary>(
          QV_TIFF_SONAME, [](const platform::RuntimeLibrary& library, TiffLibrary& table) {
            std::expected<void, std::string> bound;
            QV_TIFF_FUNCTIONS(QV_RUNTIME_BIND)
            return bound;
          });
  return loaded;
}

std::optional<std::string> tiff_unavailable() {
  const auto& loaded = tiff_library();
  if (loaded) return std::nullopt;
  return "image codec is unavailable (" + loaded.error() + ")";
}

}  // namespace quorvanta::core
