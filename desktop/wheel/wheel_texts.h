// The wheel's own texts: the file name fitted into the header.
// Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "desktop/wheel/wheel_geometry.h"

namespace quorvanta::desktop::wheel {

// The file name shortened in its middle to fit `max_width` at the given
// weight and size, keeping the extension; unchanged when it fits.
std::string fit_file_name(std::string_view name, double max_width, int weight, double size,
                          const TextMeasure& measure);

}  // namespace quorvanta::desktop::wheel
