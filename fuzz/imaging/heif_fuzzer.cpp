// The HEIC and AVIF source decoders over arbitrary bytes: the header checks
// (box sizes, image count, dimensions and the decode budget, read before any
// pixel) answer with an Error or a picture, never a crash, a read outside the
// bytes, or more pixels than the budget or the coded size allow. The first
// byte chooses the format (even: HEIC, odd: AVIF); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/imaging/source_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvanta::core;
  if (size == 0) return 0;
  const bool avif = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  IntakeLimits limits;
  limits.max_input_bytes = 1 << 24;
  limits.max_decode_alloc_bytes = 64 << 20;
  limits.max_image_side = 4096;
  const auto decoded = decode_image_bytes(bytes, avif ? "avif" : "heic", limits,
                                          avif ? "/in/image.avif" : "/in/image.heic", 0);
  if (!decoded) return 0;
  if (image_decoded_bytes(decoded->pixels) > limits.max_decode_alloc_bytes) __builtin_trap();
  if (decoded->pixels.width > limits.max_image_side || decoded->pixels.height > limits.max_image_side) {
    __builtin_trap();
  }
  return 0;
}
