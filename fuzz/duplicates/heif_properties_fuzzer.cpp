// The duplicate scan's reading of a photo's first bytes over arbitrary bytes:
// the HEIF item properties (box walk, ipco and ipma), the dimensions and bits
// per channel taken from them, and the whole header analysis of each photo
// format, which stops every decoder at the header. Each answers or gives
// nothing; none crashes, reads outside the bytes, or allocates more than
// the bytes can describe.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "duplicates/photo_analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::duplicates;
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto properties = read_heif_item_properties(bytes)) {
    std::size_t payload = 0;
    for (const HeifProperty& property : *properties) {
      if (property.type.size() != 4) __builtin_trap();
      payload += property.payload.size();
    }
    if (payload > size) __builtin_trap();
  }
  const auto dimensions = heif_dimensions(bytes);
  if (dimensions && (dimensions->width == 0 || dimensions->height == 0)) __builtin_trap();
  (void)heif_bits_per_channel(bytes);
  for (const std::string_view format : {"heic", "avif", "png", "jpg", "webp", "tiff", "jxl"}) {
    (void)header_analysis(bytes, format, "/in/photo");
  }
  return 0;
}
