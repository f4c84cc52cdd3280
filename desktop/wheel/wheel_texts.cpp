#include "desktop/wheel/wheel_texts.h"

#include <fmt/format.h>

#include "core/texts/text_fitting.h"

namespace quorvanta::desktop::wheel {

std::string fit_file_name(std::string_view name, double max_width, int weight, double size,
                          const TextMeasure& measure) {
  if (!measure) return std::string(name);
  return core::elide_file_name(name, max_width, [&](std::string_view text) {
    return measure(text, weight, size);
  });
}

// Number and unit are held together by a no-break space (U+00A0).
std::string wheel_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{}\u00a0B", bytes);
  if (bytes < 1048576) return fmt::format("{:.1f}\u00a0KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f}\u00a0MB", static_cast<double>(bytes) / 1048576.0);
}

}  // namespace quorvanta::desktop::wheel
