// The per-format source decoders behind open_image_decoder, each over bytes in
// memory. Thread-safety: one decode per call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/imaging/source_decoders.h"

namespace quorvanta::core {

Result<DecodedImage> decode_png_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                       const std::filesystem::path& path);
// `reduce_to_side` as for decode_image_bytes: JPEG decodes at the smallest
// DCT scale (n/8) that still covers the fitted size, WebP at the fitted size.
Result<DecodedImage> decode_jpeg_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                        const std::filesystem::path& path, std::uint32_t reduce_to_side = 0);
Result<DecodedImage> decode_webp_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                        const std::filesystem::path& path, std::uint32_t reduce_to_side = 0);
Result<DecodedImage> decode_tiff_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                        const std::filesystem::path& path);
Result<DecodedImage> decode_bmp_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                       const std::filesystem::path& path);

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);
// A side of 0 is DecodeFailed; a side above the limit LimitsExceeded.
Result<void> check_decoder_dimensions(std::uint64_t width, std::uint64_t height, const IntakeLimits& limits,
                                      std::string_view operation, const std::filesystem::path& path);
Error animated_image_error(const std::filesystem::path& path);

}  // namespace quorvanta::core
