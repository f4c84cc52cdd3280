// libFuzzer entry: the markup scan answers or fails with its Error for any
// bytes, in one pass.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engines/vector/svg/scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)quorvanta::vector::svg::scan_svg_markup(text, "fuzz.svg");
  return 0;
}
