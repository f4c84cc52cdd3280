// HEIC and AVIF read-back: the written file decoded again by the source
// decoder, from memory, under the validation limits.
#include <limits>

#include "core/imaging/output_decoders.h"
#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

namespace {

// Loads the whole source into memory and runs the source decoder on it, translating the validation
// limits into intake limits and the decoder's Error back into a CodecError.
DecodeOutcome decode_heif_output(BufferedSource& source, const ValidationLimits& limits, DecodeScope scope,
                                 bool avif) {
  const std::filesystem::path path;
  auto bytes = read_whole_source(source, "read image for validation", path);
  if (!bytes) return std::unexpected(CodecError{CodecErrorClass::Other, bytes.error().detail, {}});
  IntakeLimits intake;
  intake.max_input_bytes = bytes->size();
  // For Dimensions both the allocation and the side limit are lifted, so an image over the limits
  // still reports its size.
  const bool unchecked = scope == DecodeScope::Dimensions;
  intake.max_decode_alloc_bytes = unchecked ? std::numeric_limits<std::uint64_t>::max() : limits.max_alloc;
  intake.max_image_side = unchecked ? std::numeric_limits<std::uint32_t>::max() : limits.max_image_side;
  DecodedDimensions seen;
  // A header-only read ends at the header: the check records the size and stops the decode.
  const HeaderCheck stop_at_header = [&](const DecodeHeader& header) -> Result<void> {
    seen = {header.width, header.height};
    if (scope == DecodeScope::Full) return {};
    return std::unexpected(error_new(ErrorKind::Cancelled, "read header", path, "header read"));
  };
  EncodedInput input(*bytes);
  const DecodeRequest request{intake, path, 0, &stop_at_header};
  Result<DecodedImage> decoded = decode_heif_source(input, request, avif);
  // A complete decode reports the size of the decoded pixels, not the one noted from the header.
  if (decoded) return DecodedDimensions{decoded->pixels.width, decoded->pixels.height};
  // Here the failure is normally the stop requested by stop_at_header, and a nonzero width shows
  // that the header was reached. In Full scope the check lets decoding go on, so an error after
  // the header remains an error.
  if (seen.width != 0 && scope != DecodeScope::Full) return seen;
  const Error& error = decoded.error();
  const CodecErrorClass kind = error.kind == ErrorKind::LimitsExceeded ? CodecErrorClass::Limits
                                                                       : CodecErrorClass::Other;
  return std::unexpected(CodecError{kind, error.detail, {}});
}

}  // namespace

DecodeOutcome decode_heic_output(BufferedSource& source, const ValidationLimits& limits, DecodeScope scope) {
  return decode_heif_output(source, limits, scope, false);
}

DecodeOutcome decode_avif_output(BufferedSource& source, const ValidationLimits& limits, DecodeScope scope) {
  return decode_heif_output(source, limits, scope, true);
}

}  // namespace quorvanta::core
