// The GIF source decoder over arbitrary bytes: the first frame on the logical
// screen or an Error, never a crash or a read outside the bytes, and never
// more pixels than the allocation budget or the coded size allow. The first
// byte asks for a reduced-size (preview) decode; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/imaging/source_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  IntakeLimits limits;
  limits.max_input_bytes = 1 << 24;
  limits.max_decode_alloc_bytes = 64 << 20;
  limits.max_image_side = 4096;
  const std::uint32_t reduce_to_side = data[0] < 128 ? 0 : 16U * (data[0] - 127U);
  const auto decoded = decode_image_bytes(bytes, "gif", limits, "/in/image.gif", reduce_to_side);
  if (!decoded) return 0;
  if (decoded->pixels.layout != PixelLayout::Rgba8) __builtin_trap();
  if (image_decoded_bytes(decoded->pixels) > limits.max_decode_alloc_bytes) __builtin_trap();
  if (decoded->pixels.width > decoded->coded_width || decoded->pixels.height > decoded->coded_height) {
    __builtin_trap();
  }
  return 0;
}
