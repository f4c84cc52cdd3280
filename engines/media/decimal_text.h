// Numbers in FFmpeg arguments and user texts of the media code.
#pragma once

#include <string>

namespace quorvanta::engines::media {

// The shortest decimal that reads back as the same double, never with an
// exponent; a whole number has no fractional part ("2", "0.1", "1e-7" as
// "0.0000001").
std::string shortest_decimal(double value);

}  // namespace quorvanta::engines::media
