// Whether a file prefix holds a text clipping: a binary or XML property list.
// Pure; safe on any thread.
#pragma once

#include <string_view>

namespace quorvanta::core {

bool looks_like_text_clipping(std::string_view prefix);

}  // namespace quorvanta::core
