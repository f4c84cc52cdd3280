#include "engines/media/decimal_text.h"

#include <array>
#include <charconv>

namespace quorvanta::engines::media {

std::string shortest_decimal(double value) {
  // The fixed form of the largest double has 309 digits.
  std::array<char, 400> buffer;
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace quorvanta::engines::media
