// Small texts the wheel shows about formats, operations and file names.
// Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "desktop/wheel/wheel_geometry.h"

namespace quorvanta::desktop::wheel {

// The family a format belongs to, as a word under its name ("Image").
std::string format_family_word(std::string_view format_id);

// The title of an operation for one line: its verb in words ("Remove background").
std::string job_operation_title(std::string_view operation_id);

// The file name shortened in its middle to fit `max_width` at the given
// weight and size, keeping the extension; unchanged when it fits.
std::string fit_file_name(std::string_view name, double max_width, int weight, double size,
                          const TextMeasure& measure);

// "812 B", "1.5 KB", "2.0 MB" (binary steps, as the wheel header shows them).
std::string wheel_size_text(std::uint64_t bytes);

}  // namespace quorvanta::desktop::wheel
