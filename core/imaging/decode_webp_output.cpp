// WebP read-back through libwebp's incremental decoder, fed from the bounded
// source in buffer-sized pieces.
#include <webp/decode.h>

#include <vector>

#include "core/imaging/output_decoders.h"

namespace quorvanta::core {

namespace {

// Tested before each read, so the collected head can pass this size by up to one buffer.
constexpr std::size_t kHeaderProbeLimit = 65536;

struct IdecoderGuard {
  WebPIDecoder* decoder = nullptr;
  ~IdecoderGuard() {
    if (decoder != nullptr) WebPIDelete(decoder);
  }
};

CodecError webp_error(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return {CodecErrorClass::Limits, "Insufficient memory", {}};
    case VP8_STATUS_UNSUPPORTED_FEATURE: return {CodecErrorClass::Unsupported, "unsupported WebP feature", {}};
    case VP8_STATUS_NOT_ENOUGH_DATA: return {CodecErrorClass::Other, "truncated WebP data", {}};
    default: return {CodecErrorClass::Other, "invalid WebP data", {}};
  }
}

// One buffer of source bytes; none at the end of the file.
std::expected<std::size_t, CodecError> read_more(BufferedSource& source, std::vector<std::uint8_t>& chunk) {
  // The previous call may have shrunk the chunk to a short read, so it is grown to full capacity
  // again, then cut to the bytes received; callers append exactly chunk.size() bytes.
  chunk.resize(kImageIoBufferCapacity);
  auto got = source.read(chunk);
  if (!got) {
    return std::unexpected(CodecError{CodecErrorClass::Io, got.error().message(), got.error()});
  }
  chunk.resize(*got);
  return *got;
}

}  // namespace

DecodeOutcome decode_webp_output(BufferedSource& source, const ValidationLimits& limits,
                                 DecodeScope scope) {
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> chunk;
  WebPBitstreamFeatures features;
  // This starting value lets the loop run and also covers an empty source, which breaks out at
  // once and is reported as truncated.
  VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
  while (status == VP8_STATUS_NOT_ENOUGH_DATA && head.size() < kHeaderProbeLimit) {
    auto got = read_more(source, chunk);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    head.insert(head.end(), chunk.begin(), chunk.end());
    // The features are parsed from the first byte each round, which is why head accumulates
    // instead of holding just the latest chunk.
    status = WebPGetFeatures(head.data(), head.size(), &features);
  }
  if (status != VP8_STATUS_OK) {
    return std::unexpected(webp_error(status));
  }
  const DecodedDimensions dims{static_cast<std::uint32_t>(features.width),
                               static_cast<std::uint32_t>(features.height)};
  // Matches the RGBA or RGB output chosen below, so the limit check sees the real pixel size: 1000
  // x 500 with alpha is 2,000,000 bytes.
  const std::uint64_t channels = features.has_alpha ? 4 : 3;
  if (scope == DecodeScope::Dimensions) return dims;
  if (auto limit = check_decode_limits(dims.width, dims.height,
                                       std::uint64_t{dims.width} * dims.height * channels, limits)) {
    return std::unexpected(std::move(*limit));
  }
  if (scope == DecodeScope::Header) {
    return dims;
  }
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    return std::unexpected(CodecError{CodecErrorClass::Other, "WebP library version mismatch", {}});
  }
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  // No bytes are passed here; they all arrive through WebPIAppend. The decoder keeps using config,
  // which is declared before the guard and so outlives it.
  IdecoderGuard guard{WebPIDecode(nullptr, 0, &config)};
  if (guard.decoder == nullptr) {
    return std::unexpected(CodecError{CodecErrorClass::Limits, "Insufficient memory", {}});
  }
  // The probe has already consumed these bytes from the source, so they go in first and the loop
  // continues from where the probe stopped.
  status = WebPIAppend(guard.decoder, head.data(), head.size());
  // Suspended means the decoder wants more input; success or an error ends the loop. If the source
  // ends first, the status becomes "not enough data" and the file is reported as truncated.
  while (status == VP8_STATUS_SUSPENDED) {
    auto got = read_more(source, chunk);
    if (!got) {
      // The guard deletes just the decoder, so this early return has to release the output buffer
      // itself.
      WebPFreeDecBuffer(&config.output);
      return std::unexpected(got.error());
    }
    if (*got == 0) {
      status = VP8_STATUS_NOT_ENOUGH_DATA;
      break;
    }
    status = WebPIAppend(guard.decoder, chunk.data(), chunk.size());
  }
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    return std::unexpected(webp_error(status));
  }
  return dims;
}

}  // namespace quorvanta::core
