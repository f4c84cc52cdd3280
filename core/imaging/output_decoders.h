// Full decodes of written images for read-back validation, under a width and
// height limit and an allocation budget. The decoded pixels themselves are
// charged to the budget first; the decoder's own allocations get the rest.
//
// Thread-safety: one decode per source, on the calling thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/imaging/bounded_source.h"
#include "core/imaging/codec_error.h"
#include "core/imaging/output_validation.h"

namespace quorvanta::core {

struct DecodedDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// How far to decode: the header only (dimensions), or the whole image.
// Dimensions reads the header like Header but answers the sides without
// checking them against the limits (sizing a picture that was refused).
enum class DecodeScope : std::uint8_t { Header, Full, Dimensions };

using DecodeOutcome = std::expected<DecodedDimensions, CodecError>;
using OutputDecoder = DecodeOutcome (*)(BufferedSource& source, const ValidationLimits& limits,
                                        DecodeScope scope);

// "png", "jpg", "webp", "tiff", "bmp", "heic", "avif" → their decoder; any
// other id → none.
OutputDecoder validation_codec_for_format(std::string_view format);

DecodeOutcome decode_png_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full);
DecodeOutcome decode_jpeg_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full);
// The same over bytes in memory; with `kept_rows`, the rows it decoded (at
// its 1/8 scale, as coded) are appended there.
DecodeOutcome decode_jpeg_output(std::span<const std::uint8_t> bytes, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full,
                                 std::vector<std::uint8_t>* kept_rows = nullptr);
DecodeOutcome decode_webp_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full);
DecodeOutcome decode_tiff_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full);
DecodeOutcome decode_bmp_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full);
// HEIC and AVIF, read whole into memory and decoded by libheif.
DecodeOutcome decode_heic_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full);
DecodeOutcome decode_avif_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope = DecodeScope::Full);

// The shared limit checks: a side above the limit, decoded bytes above the budget.
std::optional<CodecError> check_decode_limits(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t decoded_bytes,
                                              const ValidationLimits& limits);

}  // namespace quorvanta::core
