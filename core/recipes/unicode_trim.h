// Trimming of Unicode white space (the White_Space property) at both ends.
#pragma once

#include <string_view>

namespace quorvanta::core {

std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace quorvanta::core
