#include "core/imaging/tiff_library.h"

#include "platform/library/runtime_library.h"

namespace quorvanta::core {

const std::expected<TiffLibrary, std::string>& tiff_library() {
  // QV_TIFF_SONAME: the soname of the libtiff the build found.
  static const std::expected<TiffLibrary, std::string> loaded =
      QV_RUNTIME_LOAD(TiffLibrary, QV_TIFF_SONAME, QV_TIFF_FUNCTIONS);
  return loaded;
}

std::optional<std::string> tiff_unavailable() {
  const auto& loaded = tiff_library();
  if (loaded) return std::nullopt;
  return "image codec is unavailable (" + loaded.error() + ")";
}

}  // namespace quorvanta::core
