// libFuzzer entry: the whole checked open of arbitrary bytes under a 64 MiB
// budget: size, UTF-8, markup scan, XML, both preflight passes, embedded
// images (data: URLs decoded and their rasters checked), the model build and
// its depth and size checks. It must answer with a model or an Error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engines/vector/svg/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::vector::svg;
  const auto tree = open_svg_safely(std::span(data, size), "fuzz.svg", 64u << 20, false,
                                    [] { return quorvanta::core::Result<void>{}; });
  (void)tree;
  return 0;
}
