/*
 * Fits a file name into a width by handing core's elider a measure bound to one weight and size.
 */
#include "desktop/wheel/wheel_texts.h"

#include <fmt/format.h>

#include "core/texts/text_fitting.h"

namespace quorvanta::desktop::wheel {

std::string fit_file_name(std::string_view name, double max_width, int weight, double size,
                          const TextMeasure& measure) {
  // Without a measure, the name comes back whole.
  if (!measure) return std::string(name);
  return core::elide_file_name(name, max_width, [&](std::string_view text) {
    return measure(text, weight, size);
  });
}


}  // namespace quorvanta::desktop::wheel
