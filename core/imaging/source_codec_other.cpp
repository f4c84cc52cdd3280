// WebP, TIFF and BMP source decoding.
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <limits>
#include <memory>

#include "core/imaging/source_codecs.h"
#include "core/imaging/tiff_client.h"

namespace quorvanta::core {

namespace {

// Decodes WebP, TIFF and BMP files held in memory into 8-bit pixels, each decoder checking
// dimensions and memory need before it allocates the picture. WebP goes through libwebp, which can
// shrink while decoding, and its container is searched for a colour profile, EXIF and XMP. TIFF
// goes through libtiff, which sees the bytes as a file through the tiff_* callbacks sharing one
// TiffMemory cursor. BMP is parsed by hand, so its decoder proves every offset against the buffer
// before reading rows. The input bytes are borrowed throughout.
struct TiffMemory {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t at = 0;
};

tmsize_t tiff_read(thandle_t handle, void* buffer, tmsize_t size) {
  auto* m = static_cast<TiffMemory*>(handle);
  if (size < 0) return -1;
  // tiff_seek may leave `at` beyond the end; the inner min then makes the remainder zero instead
  // of letting it wrap, and the read returns 0.
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->size - std::min(m->at, m->size));
  if (n > 0) std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t tiff_write(thandle_t /*handle*/, void* /*buffer*/, tmsize_t /*size*/) { return -1; }

// SEEK_SET keeps the base at zero. A sum that wraps past 64 bits is refused and leaves the cursor
// where it was, while a position past the end is accepted and left for tiff_read to deal with.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->at;
  if (whence == SEEK_END) base = m->size;
  const std::uint64_t next = base + offset;
  if (next < base) return static_cast<toff_t>(-1);
  m->at = next;
  return next;
}

// Nothing to release: the caller owns the bytes and TiffMemory lives on the decoder's stack.
int tiff_close(thandle_t /*handle*/) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size; }

Error tiff_error(std::string_view operation, const std::filesystem::path& path, const std::string& text) {
  return error_new(ErrorKind::DecodeFailed, operation, path,
                   text.empty() ? std::string("invalid TIFF image") : text);
}

}  // namespace

Result<DecodedImage> decode_webp_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                        const std::filesystem::path& path, std::uint32_t reduce_to_side) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "read WebP header", path, "invalid WebP header"));
  }
  if (features.has_animation != 0) return std::unexpected(animated_image_error(path));
  QV_TRY(check_decoder_dimensions(static_cast<std::uint64_t>(features.width),
                                  static_cast<std::uint64_t>(features.height), limits, "set decoder limits", path));
  const bool alpha = features.has_alpha != 0;
  const std::uint64_t channels = alpha ? 4 : 3;
  const std::uint64_t w = static_cast<std::uint64_t>(features.width);
  const std::uint64_t h = static_cast<std::uint64_t>(features.height);
  // Measured at the full coded size, even when the picture will be reduced.
  QV_TRY(check_decoded_allocation(saturating_mul(w * channels, h), limits.max_decode_alloc_bytes, path));
  DecodedImage out;
  WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> owned(WebPDemux(&data), WebPDemuxDelete);
  // The demuxer only supplies the profile and metadata. If it cannot be created, these stay unset
  // and the pixels are still decoded.
  if (WebPDemuxer* demux = owned.get()) {
    WebPChunkIterator chunk{};
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk) != 0) {
      // Copied, because the chunk's bytes belong to the input and the result outlives them.
      out.icc = std::vector<std::uint8_t>(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk) != 0) {
      out.metadata_present = true;
      std::span<const std::uint8_t> exif(chunk.chunk.bytes, chunk.chunk.size);
      // Some writers put JPEG's six-byte prefix before the TIFF-structured block; exif_orientation
      // is given the block without it.
      if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
      out.orientation = exif_orientation(exif);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    if (WebPDemuxGetChunk(demux, "XMP ", 1, &chunk) != 0) {
      out.metadata_present = true;
      WebPDemuxReleaseChunkIterator(&chunk);
    }
  }
  out.coded_width = static_cast<std::uint32_t>(w);
  out.coded_height = static_cast<std::uint32_t>(h);
  // A reduce_to_side of zero means no reduction: the longer coded side becomes the bound, so the
  // size stays as coded and scaling is left off below.
  const FittedSize size = fit_within_side(out.coded_width, out.coded_height,
                                          reduce_to_side > 0 ? reduce_to_side : std::max(out.coded_width, out.coded_height));
  out.pixels = PixelImage::blank(alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, size.width, size.height);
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
  // libwebp writes straight into px, so its buffer must match the fitted size exactly, with rows
  // packed without padding. WebPFreeDecBuffer leaves external memory alone, so px keeps its
  // storage.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = px.data();
  config.output.u.RGBA.stride = static_cast<int>(std::uint64_t{size.width} * channels);
  config.output.u.RGBA.size = px.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "decode image", path, "WebP decoding failed"));
  }
  return out;
}

Result<DecodedImage> decode_tiff_source(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                        const std::filesystem::path& path) {
  std::string first_error;
  TiffClientOptions options(&first_error);
  // The limit is clamped before the cast, since a value above the signed maximum would turn
  // negative.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min<std::uint64_t>(
                                                         limits.max_decode_alloc_bytes,
                                                         std::numeric_limits<tmsize_t>::max())));
  // Declared before `tif` so that it is destroyed after it: TIFFClose still calls back with this
  // handle.
  TiffMemory memory{bytes.data(), bytes.size(), 0};
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFClientOpenExt("source", "rm", &memory, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                        tiff_no_map, tiff_no_unmap, options.get()),
      TIFFClose);
  if (!tif) return std::unexpected(tiff_error("read TIFF header", path, first_error));
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t extra = 0;
  std::uint16_t* extra_types = nullptr;
  // A missing tag leaves the zero in place, and that zero is what the dimension check sees.
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  QV_TRY(check_decoder_dimensions(width, height, limits, "set decoder limits", path));
  const std::uint64_t decoded = saturating_mul(std::uint64_t{width} * 4, height);
  // Allows three times the four-byte raster, as the raster and the output picture exist together
  // and libtiff needs working memory too. An image of 1000 by 500 is checked as 6,000,000 bytes.
  QV_TRY(check_decoded_allocation(saturating_mul(decoded, 3), limits.max_decode_alloc_bytes, path));
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // The top-left orientation puts the first raster row at the top, so the copy below runs straight
  // through. The final 1 makes libtiff stop at the first error instead of returning a partly
  // filled raster.
  if (TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1) == 0) {
    return std::unexpected(tiff_error("decode image", path, first_error));
  }
  DecodedImage out;
  const bool alpha = extra > 0;
  out.pixels = PixelImage::blank(alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, width, height);
  std::vector<std::uint8_t>& px = out.pixels.bytes();
  const std::size_t channels = alpha ? 4 : 3;
  for (std::size_t i = 0; i < raster.size(); ++i) {
    // Each raster word packs four channels; the TIFFGet macros take them out by shifting, so the
    // result does not depend on the machine's byte order.
    const std::uint32_t p = raster[i];
    px[i * channels] = static_cast<std::uint8_t>(TIFFGetR(p));
    px[i * channels + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
    px[i * channels + 2] = static_cast<std::uint8_t>(TIFFGetB(p));
    if (alpha) px[i * channels + 3] = static_cast<std::uint8_t>(TIFFGetA(p));
  }
  return out;
}

namespace {

// Does no bounds check: the caller must have made sure that at + 4 lies within the buffer. The top
// byte is widened first because a value of 128 or more shifted by 24 would overflow a signed int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

Error bmp_invalid(std::string_view operation, const std::filesystem::path& path) {
  return error_new(ErrorKind::DecodeFailed, operation, path, "invalid or truncated BMP image");
}

}  // namespace

Result<DecodedImage> decode_bmp_source(std::span<const std::uint8_t> b, const IntakeLimits& limits,
                                       const std::filesystem::path& path) {
  // 54 bytes are the 14-byte file header plus the 40-byte info header, which covers each fixed
  // field read below, up to the palette count at 46.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::unexpected(bmp_invalid("read BMP header", path));
  const std::uint32_t data_offset = le32(b, 10);
  const std::uint32_t header_size = le32(b, 14);
  const auto raw_width = static_cast<std::int32_t>(le32(b, 18));
  const auto raw_height = static_cast<std::int32_t>(le32(b, 22));
  const std::uint32_t bpp = b[28] | (b[29] << 8);
  const std::uint32_t compression = le32(b, 30);
  if (header_size < 40 || raw_width <= 0 || raw_height == 0 || raw_height == std::numeric_limits<std::int32_t>::min()) {
    return std::unexpected(bmp_invalid("read BMP header", path));
  }
  const bool known_depth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  if (!known_depth || compression > 6) return std::unexpected(bmp_invalid("read BMP header", path));
  // Values the format defines but this decoder does not handle, such as 4 bits per pixel, are
  // reported as unsupported; values outside the format, such as 5, were refused above as invalid.
  if ((bpp != 8 && bpp != 24 && bpp != 32) || (compression != 0 && !(compression == 3 && bpp == 32))) {
    return std::unexpected(error_new(ErrorKind::UnsupportedInput, "read BMP header", path,
                                     "BMP compression or bit depth is unsupported"));
  }
  // A negative height marks rows stored from the top down. It is negated in 64 bits below.
  const bool top_down = raw_height < 0;
  const std::uint64_t width = static_cast<std::uint64_t>(raw_width);
  const std::uint64_t height = static_cast<std::uint64_t>(top_down ? -static_cast<std::int64_t>(raw_height) : raw_height);
  QV_TRY(check_decoder_dimensions(width, height, limits, "set decoder limits", path));
  // The alpha mask sits 52 bytes into the info header, so the header must be at least 56 bytes
  // long and the file must hold them. A zero mask means the fourth byte is not alpha, and the
  // picture becomes RGB.
  const bool alpha = bpp == 32 && compression == 3 && header_size >= 56 && 14 + 56 <= b.size() && le32(b, 14 + 52) != 0;
  const std::uint64_t channels = alpha ? 4 : 3;
  QV_TRY(check_decoded_allocation(saturating_mul(width * channels, height), limits.max_decode_alloc_bytes, path));
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
  // gives 4 words, so 16 bytes for 15 of pixels.
  const std::uint64_t row_bytes = ((width * bpp + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap. Once this passes, every row
  // read in the loop lies inside the buffer.
  if (data_offset > b.size() || saturating_mul(row_bytes, height) > b.size() - data_offset) {
    return std::unexpected(bmp_invalid("decode image", path));
  }
  std::uint32_t palette_count = 0;
  if (bpp == 8) {
    // A stored count of zero stands for the full 256 entries, and larger counts are cut to 256.
    palette_count = le32(b, 46) == 0 ? 256 : std::min<std::uint32_t>(le32(b, 46), 256);
    // The palette must end before the pixel data, whose offset is already known to be within the
    // file; this is what bounds the entry reads below. The sum is made in 64 bits so a huge
    // header_size cannot wrap it.
    if (14 + std::uint64_t{header_size} + std::uint64_t{palette_count} * 4 > data_offset) {
      return std::unexpected(bmp_invalid("read BMP header", path));
    }
  }
  DecodedImage out;
  out.pixels = PixelImage::blank(alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8, static_cast<std::uint32_t>(width),
                                 static_cast<std::uint32_t>(height));
  std::vector<std::uint8_t>& px = out.pixels.bytes();
  const std::size_t palette = 14 + header_size;
  for (std::uint64_t y = 0; y < height; ++y) {
    // Bottom-up files store the last row first: with a height of 4, output row 0 comes from stored
    // row 3.
    const std::uint64_t src_row = top_down ? y : height - 1 - y;
    const std::uint8_t* row = b.data() + data_offset + src_row * row_bytes;
    std::uint8_t* dst = px.data() + y * width * channels;
    for (std::uint64_t x = 0; x < width; ++x) {
      if (bpp == 8) {
        const std::uint32_t index = row[x];
        // A palette may have fewer than 256 entries, so an index beyond it fails the whole decode.
        if (index >= palette_count) return std::unexpected(bmp_invalid("decode image", path));
        const std::uint8_t* entry = b.data() + palette + index * 4;
        // Palette entries are four bytes in blue, green, red order. The fixed step of 3 holds
        // because alpha requires 32 bits per pixel.
        dst[x * 3] = entry[2];
        dst[x * 3 + 1] = entry[1];
        dst[x * 3 + 2] = entry[0];
      } else {
        // The source step follows the file's depth and the output step follows `channels`, so a
        // 32-bit image without alpha moves 4 bytes in and 3 out, dropping the fourth.
        const std::uint8_t* s = row + x * (bpp / 8);
        dst[x * channels] = s[2];
        dst[x * channels + 1] = s[1];
        dst[x * channels + 2] = s[0];
        if (alpha) dst[x * channels + 3] = s[3];
      }
    }
  }
  return out;
}

}  // namespace quorvanta::core
