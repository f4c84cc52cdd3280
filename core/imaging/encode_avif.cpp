// AVIF encoding through libavif. libavif assembles the whole file in memory;
// it is then written through the bounded output, which enforces the byte
// limit, deadline and cancellation on it.
#include <fmt/format.h>

#include "core/imaging/avif_library.h"
#include "core/imaging/codec_error.h"
#include "core/imaging/image_encoders.h"

namespace quorvanta::core {

namespace {

// An encoder, image or encoded buffer exists only once libavif is loaded.
const AvifLibrary& loaded_avif() { return *avif_library(); }

struct ImageDeleter {
  void operator()(avifImage* image) const { loaded_avif().avifImageDestroy(image); }
};

struct RwData {
  avifRWData data = AVIF_DATA_EMPTY;
  ~RwData() {
    if (data.data != nullptr) loaded_avif().avifRWDataFree(&data);
  }
};

CodecErrorClass avif_error_class(avifResult result) {
  switch (result) {
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
    case AVIF_RESULT_NOT_IMPLEMENTED: return CodecErrorClass::Unsupported;
    case AVIF_RESULT_OUT_OF_MEMORY: return CodecErrorClass::Limits;
    default: return CodecErrorClass::Other;
  }
}

}  // namespace

void AvifEncoder::Deleter::operator()(avifEncoder* encoder) const { loaded_avif().avifEncoderDestroy(encoder); }

// libavif 0.11 has no quality setting, only quantizers from 0 (best) to 63.
// Quality q in 1..100 maps linearly, rounding to nearest: quantizer =
// ((100 - q) * 63 + 50) / 100, so 100 → 0 and 1 → 62 (the mapping later
// libavif releases use for their own quality setting). Colour and alpha
// planes get the same quantizer, as minimum and maximum both.
int avif_quantizer_for_quality(std::uint8_t quality) {
  const int q = std::clamp<int>(quality, 1, 100);
  return ((100 - q) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

Result<AvifEncoder> configure_avif_encoder(const std::optional<AvifEncodeSettings>& settings,
                                           BufferedOutput& out, std::uint8_t quality,
                                           const std::filesystem::path& path) {
  if (!settings) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, "configure AVIF encoder", path,
                                     "missing admitted AVIF settings"));
  }
  const auto& library = avif_library();
  if (!library) {
    // As libavif's own answer when it has no AV1 encoder (AVIF_RESULT_NO_CODEC_AVAILABLE).
    return std::unexpected(error_from_codec(
        {CodecErrorClass::Unsupported, "image codec is unavailable (" + library.error() + ")", {}},
        ErrorKind::EncodeFailed, "configure AVIF encoder", path));
  }
  std::unique_ptr<avifEncoder, AvifEncoder::Deleter> encoder(library->avifEncoderCreate());
  if (!encoder) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "configure AVIF encoder", path,
                                     "cannot create the AVIF encoder"));
  }
  encoder->maxThreads = static_cast<int>(std::max<std::uint64_t>(settings->threads, 1));
  encoder->speed = settings->speed;
  const int quantizer = avif_quantizer_for_quality(quality);
  encoder->minQuantizer = quantizer;
  encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = quantizer;
  encoder->maxQuantizerAlpha = quantizer;
  return AvifEncoder(std::move(encoder), out);
}

Result<IccOutcome> encode_avif(AvifEncoder& encoder, const PixelImage& image, const IccProfile& icc,
                               const std::filesystem::path& path) {
  const auto fail = [&](CodecError error) {
    return std::unexpected(error_from_codec(error, ErrorKind::EncodeFailed, "encode output", path));
  };
  if (image.layout != PixelLayout::Rgb8 && image.layout != PixelLayout::Rgba8) {
    return fail({CodecErrorClass::Other, "AVIF takes 8-bit RGB or RGBA pixels", {}});
  }
  if (!avif_library() || encoder.get() == nullptr) {
    return fail({CodecErrorClass::Unsupported, "no AVIF encoder was configured", {}});
  }
  const AvifLibrary& avif = loaded_avif();
  std::unique_ptr<avifImage, ImageDeleter> frame(
      avif.avifImageCreate(image.width, image.height, 8, AVIF_PIXEL_FORMAT_YUV420));
  if (!frame) {
    return fail({CodecErrorClass::Limits, "cannot create the AVIF image", {}});
  }
  // An explicit BT.601 matrix (avifenc's default) lets libavif take its
  // libyuv conversion instead of the plain per-pixel loop.
  frame->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  avifRGBImage rgb;
  avif.avifRGBImageSetDefaults(&rgb, frame.get());
  const bool alpha = image.layout == PixelLayout::Rgba8;
  rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = 8;
  rgb.pixels = const_cast<std::uint8_t*>(image.bytes().data());
  rgb.rowBytes = image.width * (alpha ? 4U : 3U);
  if (const avifResult r = avif.avifImageRGBToYUV(frame.get(), &rgb); r != AVIF_RESULT_OK) {
    return fail({avif_error_class(r), avif.avifResultToString(r), {}});
  }
  RwData encoded;
  if (const avifResult r = avif.avifEncoderWrite(encoder.get(), frame.get(), &encoded.data);
      r != AVIF_RESULT_OK) {
    return fail({avif_error_class(r), avif.avifResultToString(r), {}});
  }
  if (auto ok = encoder.output().write_all({encoded.data.data, encoded.data.size}); !ok) {
    return fail({CodecErrorClass::Io, "writing the encoded image failed", std::move(ok).error()});
  }
  return icc_lost(icc);
}

}  // namespace quorvanta::core
