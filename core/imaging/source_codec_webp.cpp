// WebP source decoding. libwebp decodes from memory: the file is read whole
// (it is compressed, small beside the pixels).
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

Result<DecodedImage> decode_webp_source(EncodedInput& input, const DecodeRequest& request) {
  const std::filesystem::path& path = request.path;
  // Backs `bytes` when the input has to be read from a file, so it must outlive both `bytes` and
  // the demuxer, which points into the same memory.
  std::vector<std::uint8_t> owned;
  const std::span<const std::uint8_t> bytes = QV_TRY(whole_input(input, owned, path));
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "read WebP header", path, "invalid WebP header"));
  }
  if (features.has_animation != 0) return std::unexpected(animated_image_error(path));
  // Tests the coded size, while admit_decode_header below sees the fitted one. With a side limit
  // of 8000, a 10000 x 5000 image is refused here even if it would be reduced to 200 x 100.
  QV_TRY(check_decoder_dimensions(static_cast<std::uint64_t>(features.width),
                                  static_cast<std::uint64_t>(features.height), request.limits,
                                  "set decoder limits", path));
  const bool alpha = features.has_alpha != 0;
  const std::uint64_t channels = alpha ? 4 : 3;
  DecodedImage out;
  WebPData data{bytes.data(), bytes.size()};
  // A null demuxer is no error: the profile and metadata stay unset and the pixels are still
  // decoded.
  const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demuxer(WebPDemux(&data), WebPDemuxDelete);
  if (WebPDemuxer* demux = demuxer.get()) {
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) != 0) {
      // Copied, since the chunk points into the input bytes, which may be gone with `owned` on
      // return.
      out.icc = std::vector<std::uint8_t>(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk) != 0) {
      out.metadata_present = true;
      std::span<const std::uint8_t> exif(chunk.chunk.bytes, chunk.chunk.size);
      // Drops the six-byte prefix known from JPEG, where a writer kept it, so that
      // exif_orientation gets the block behind it.
      if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
      out.orientation = exif_orientation(exif);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "XMP ", 1, &chunk) != 0) {
      out.metadata_present = true;
      WebPDemuxReleaseChunkIterator(&chunk);
    }
  }
  out.coded_width = static_cast<std::uint32_t>(features.width);
  out.coded_height = static_cast<std::uint32_t>(features.height);
  // Without a reduction the longer coded side is the bound, and fit_within_side returns the coded
  // size unchanged.
  const std::uint32_t side = request.reduce_to_side > 0 ? request.reduce_to_side
                                                        : std::max(out.coded_width, out.coded_height);
  const FittedSize size = fit_within_side(out.coded_width, out.coded_height, side);
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  // Must follow the EXIF step, which sets the orientation passed here, and precede the allocation
  // below. It counts fitted bytes: 4000 x 3000 RGB reduced to side 1000 is 1000 x 750 x 3 =
  // 2,250,000, not 36,000,000.
  QV_TRY(admit_decode_header(request, DecodeHeader{size.width, size.height, layout, out.orientation}));
  out.pixels = PixelImage::blank(layout, size.width, size.height);
  std::vector<std::uint8_t>& px = out.pixels.bytes();
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode image", path, "WebP decoding failed"));
  }
  // libwebp's own rescaler averages the covered area when shrinking.
  if (size.width != out.coded_width || size.height != out.coded_height) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(size.width);
    config.options.scaled_height = static_cast<int>(size.height);
  }
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  // libwebp writes straight into `px`, so the vector must not be resized before WebPDecode
  // returns.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = px.data();
  // Bytes from one row to the next, without padding: 1000 RGB pixels give 3000.
  config.output.u.RGBA.stride = static_cast<int>(std::uint64_t{size.width} * channels);
  config.output.u.RGBA.size = px.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  // Runs before the status test so that both outcomes release libwebp's own memory; `px` is
  // external and stays.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode image", path, "WebP decoding failed"));
  }
  return out;
}

// Byte 20 holds the flags of a leading VP8X chunk, after 12 bytes of RIFF header and 8 of chunk
// header; 0x02 is the animation bit. The size test comes first because it covers every index read.
// A file that starts with another chunk gives false.
bool webp_declares_animation(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 21 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0 &&
         std::memcmp(bytes.data() + 12, "VP8X", 4) == 0 && (bytes[20] & 0x02) != 0;
}

// Decodes at full canvas size, as RGBA even for opaque images. Of the metadata only its presence
// is reported; the header check is given orientation 1.
Result<DecodedImage> decode_webp_first_frame(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                             const std::filesystem::path& path, const HeaderCheck& check) {
  const auto failed = [&] {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode image", path, "WebP decoding failed"));
  };
  WebPAnimDecoderOptions options;
  // Fills in the defaults, so the fields may be set only after it.
  if (WebPAnimDecoderOptionsInit(&options) == 0) return failed();
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                             WebPAnimDecoderDelete);
  WebPAnimInfo info{};
  if (!decoder || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0) return failed();
  const DecodeRequest request{limits, path, 0, check ? &check : nullptr};
  // The decoder keeps its own canvas beside ours.
  QV_TRY(check_decoded_allocation(saturating_mul(std::uint64_t{info.canvas_width} * info.canvas_height, 8),
                                  limits.max_decode_alloc_bytes, path));
  // The 8 bytes per pixel tested above already cover the 4 counted here; this call adds the side
  // limits and the caller's check.
  QV_TRY(admit_decode_header(request, DecodeHeader{info.canvas_width, info.canvas_height, PixelLayout::Rgba8, 1}));
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0 || canvas == nullptr) return failed();
  DecodedImage out;
  out.coded_width = info.canvas_width;
  out.coded_height = info.canvas_height;
  out.pixels = PixelImage::blank(PixelLayout::Rgba8, info.canvas_width, info.canvas_height);
  // The canvas belongs to the decoder and goes with it, hence the copy.
  std::memcpy(out.pixels.bytes().data(), canvas, out.pixels.bytes().size());
  // Borrowed from the decoder, so it must not be deleted here.
  const WebPDemuxer* demux = WebPAnimDecoderGetDemuxer(decoder.get());
  WebPChunkIterator chunk{};
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) != 0) {
    out.icc = std::vector<std::uint8_t>(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  for (const char* kind : {"EXIF", "XMP "}) {
    if (WebPDemuxGetChunk(demux, kind, 1, &chunk) != 0) {
      out.metadata_present = true;
      WebPDemuxReleaseChunkIterator(&chunk);
    }
  }
  return out;
}

}  // namespace quorvanta::core
