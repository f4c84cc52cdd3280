// The per-format source decoders behind open_image_decoder and
// decode_image_bytes, each over an EncodedInput. Thread-safety: one decode per call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/imaging/encoded_input.h"
#include "core/imaging/row_feed.h"
#include "core/imaging/source_decoders.h"

namespace quorvanta::core {

struct DecodeRequest {
  const IntakeLimits& limits;
  const std::filesystem::path& path;
  // With a side above 0 (previews), JPEG decodes at the smallest DCT scale
  // (n/8) that still covers the fitted size, WebP at the fitted size.
  std::uint32_t reduce_to_side = 0;
  const HeaderCheck* check = nullptr;
  // When given, a decoder that writes final rows top to bottom allocates its
  // pixels through the feed and publishes its rows; the pixels then stay in
  // the feed (DecodedImage::pixels is left empty).
  RowFeed* feed = nullptr;
};

Result<DecodedImage> decode_png_source(EncodedInput& input, const DecodeRequest& request);
Result<DecodedImage> decode_jpeg_source(EncodedInput& input, const DecodeRequest& request);
Result<DecodedImage> decode_webp_source(EncodedInput& input, const DecodeRequest& request);
Result<DecodedImage> decode_tiff_source(EncodedInput& input, const DecodeRequest& request);
Result<DecodedImage> decode_bmp_source(EncodedInput& input, const DecodeRequest& request);
// HEIC (`avif` false) or AVIF through libheif: the primary image, upright (its
// irot/imir applied), 8-bit or, from 9 bits up, 16-bit RGB(A). Never through
// the request's feed.
Result<DecodedImage> decode_heif_source(EncodedInput& input, const DecodeRequest& request, bool avif);
// GIF from bytes in memory: the first frame on the logical screen, as Rgba8
// (transparent where the frame leaves the screen uncovered).
Result<DecodedImage> decode_gif_source(std::span<const std::uint8_t> bytes, const DecodeRequest& request);

// All of the input's bytes: those in memory, else the rest of the file read
// into `owned`.
Result<std::span<const std::uint8_t>> whole_input(EncodedInput& input, std::vector<std::uint8_t>& owned,
                                                  const std::filesystem::path& path);

// The pixel buffer of a decode: in the request's feed when there is one
// (which starts it), else in `out`.
PixelImage& allocate_decoded_pixels(DecodedImage& out, const DecodeRequest& request, PixelLayout layout,
                                    std::uint32_t width, std::uint32_t height);

// The header's checks, in order: dimensions (check_decoder_dimensions), the
// decoded bytes against the allocation limit, then the caller's HeaderCheck.
Result<void> admit_decode_header(const DecodeRequest& request, const DecodeHeader& header);

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);
// A side of 0 is DecodeFailed; a side above the limit LimitsExceeded.
Result<void> check_decoder_dimensions(std::uint64_t width, std::uint64_t height, const IntakeLimits& limits,
                                      std::string_view operation, const std::filesystem::path& path);
Error animated_image_error(const std::filesystem::path& path);

}  // namespace quorvanta::core
