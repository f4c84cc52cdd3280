// The one way a size in bytes is written for people, in every window: decimal
// units (1 KB = 1000 B, as file managers show them), up to GB.
#pragma once

#include <cstdint>
#include <string>

namespace quorvanta::core {

// "999 B", "999 KB" (whole thousands), "2.1 MB", "5.0 GB"; the number and
// its unit are held together by a no-break space (U+00A0), so a line never
// wraps between them.
std::string format_byte_size(std::uint64_t bytes);

}  // namespace quorvanta::core
