// UTF-8 checks for texts that come from the X server or the environment.
// Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quorvanta::platform {

bool is_valid_utf8(std::string_view bytes);

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quorvanta::platform
