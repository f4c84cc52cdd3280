// The wheel's own texts: the file name fitted into the header and the
// header's byte size.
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

// "812 B", "1.5 KB", "2.0 MB" (binary steps, as the wheel header shows them).
std::string wheel_size_text(std::uint64_t bytes);

}  // namespace quorvanta::desktop::wheel
