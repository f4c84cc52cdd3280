/*
 * Maps a format id to the function that decodes it, and compares sizes with the limits of a
 * validation. Ids are matched exactly, so "jpeg" or "PNG" finds no decoder, and a caller must test
 * for null before it calls the result.
 */
#include "core/imaging/output_decoders.h"

#include <limits>

namespace quorvanta::core {

OutputDecoder validation_codec_for_format(std::string_view format) {
  if (format == "png") return decode_png_output;
  // The function has two overloads; the return type selects the one that takes a BufferedSource.
  if (format == "jpg") return decode_jpeg_output;
  if (format == "webp") return decode_webp_output;
  if (format == "tiff") return decode_tiff_output;
  if (format == "bmp") return decode_bmp_output;
  if (format == "heic") return decode_heic_output;
  if (format == "avif") return decode_avif_output;
  return nullptr;
}

std::optional<CodecError> check_decode_limits(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t decoded_bytes,
                                              const ValidationLimits& limits) {
  // A value equal to its limit passes. Sides are tested first, so an image that breaks both limits
  // reports its size.
  if (width > limits.max_image_side || height > limits.max_image_side) {
    return CodecError{CodecErrorClass::Limits, "Image size exceeds limit", {}};
  }
  if (decoded_bytes > limits.max_alloc) {
    return CodecError{CodecErrorClass::Limits, "Insufficient memory", {}};
  }
  return std::nullopt;
}

}  // namespace quorvanta::core
