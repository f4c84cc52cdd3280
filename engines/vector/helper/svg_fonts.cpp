/*
 * Gives fontconfig the caller's font bytes as an application font when its current configuration
 * lists none, by writing them to an anonymous memory file, registering that file under its
 * /proc/self/fd name, and keeping the outcome for later calls.
 */
#include "engines/vector/helper/svg_fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/files/write_all.h"

namespace quorvanta::vector::helper {

namespace {

bool fontconfig_has_fonts(FcConfig* config) {
  // Either set may be null, so each pointer is tested before its font count is read.
  const FcFontSet* system = FcConfigGetFonts(config, FcSetSystem);
  const FcFontSet* application = FcConfigGetFonts(config, FcSetApplication);
  return (system != nullptr && system->nfont > 0) || (application != nullptr && application->nfont > 0);
}

bool register_font(std::span<const std::uint8_t> font_bytes) {
  if (font_bytes.empty() || FcInit() == FcFalse) return false;
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr || fontconfig_has_fonts(config)) return false;
  const int fd = ::memfd_create("quorvanta-builtin-font", MFD_CLOEXEC);
  if (fd < 0) return false;
  const std::string_view data(reinterpret_cast<const char*>(font_bytes.data()), font_bytes.size());
  if (!platform::write_all(fd, data)) {
    ::close(fd);
    return false;
  }
  // The descriptor stays open: fontconfig and FreeType read the file by this
  // name whenever a face is loaded.
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(name.c_str())) == FcTrue;
}

}  // namespace

bool offer_builtin_font_to_fontconfig(std::span<const std::uint8_t> font_bytes) {
  static std::once_flag once;
  static bool registered = false;
  // The first call decides for the whole process: later calls get its result even with other
  // bytes, and a failed attempt is not repeated.
  std::call_once(once, [&] { registered = register_font(font_bytes); });
  return registered;
}

}  // namespace quorvanta::vector::helper
