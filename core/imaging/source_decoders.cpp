/*
 * Routes an encoded image to the decoder for its format name and supplies the steps those decoders
 * share. Both entry points, for bytes in memory and for a buffered source, wrap their input and
 * meet in decode_input; GIF bytes take a direct path. The decoders call back into the helpers here
 * to get the whole input, to have a header admitted and then to allocate pixels, in that order.
 * Turning pixels upright is a separate step: UprightCopy fixes the mapping once, then copies row
 * ranges that may run on several threads. find_exif_block works on raw file bytes and needs no
 * decoder.
 */
#include "core/imaging/source_decoders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/error/utf8.h"
#include "core/imaging/encode_bands.h"
#include "core/imaging/source_codecs.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Copies stored rows [r0, r1) of pixels of C samples into the upright
// layout, in 64 x 64 tiles so that the turned writes stay in the cache. The
// upright place of stored pixel (sx, sy) is `origin` + sx `step_x` + sy
// `step_y` samples; `src` holds the stored rows from row `first` on.
template <class T, std::uint32_t C>
void orient_tiles(const T* src, std::uint64_t first, T* dst, std::uint64_t w, std::uint64_t r0, std::uint64_t r1,
                  std::int64_t origin, std::int64_t step_x, std::int64_t step_y) {
  constexpr std::uint64_t kTile = 64;
  for (std::uint64_t ty = r0; ty < r1; ty += kTile) {
    const std::uint64_t ey = std::min(r1, ty + kTile);
    for (std::uint64_t tx = 0; tx < w; tx += kTile) {
      const std::uint64_t ex = std::min(w, tx + kTile);
      for (std::uint64_t sy = ty; sy < ey; ++sy) {
        // `src` may start at a later row, so `first` is taken off. With w = 100, C = 3 and first =
        // 64, stored row 70 at tx = 64 starts at sample ((70 - 64) * 100 + 64) * 3 = 1992.
        const T* from = src + ((sy - first) * w + tx) * C;
        // Signed, because either step can be negative when the image is mirrored or turned.
        std::int64_t to = origin + static_cast<std::int64_t>(sy) * step_y + static_cast<std::int64_t>(tx) * step_x;
        for (std::uint64_t sx = tx; sx < ex; ++sx) {
          for (std::uint32_t c = 0; c < C; ++c) dst[to + c] = from[c];
          from += C;
          to += step_x;
        }
      }
    }
  }
}

// Turns the run-time channel count into a template argument, so that the innermost copy loop has a
// fixed length. Anything but 1, 2 or 3 is handled as 4.
template <class T>
void orient_rows(const T* src, std::uint64_t first, T* dst, std::uint32_t channels, std::uint64_t w, std::uint64_t r0,
                 std::uint64_t r1, std::int64_t origin, std::int64_t step_x, std::int64_t step_y) {
  switch (channels) {
    case 1: orient_tiles<T, 1>(src, first, dst, w, r0, r1, origin, step_x, step_y); break;
    case 2: orient_tiles<T, 2>(src, first, dst, w, r0, r1, origin, step_x, step_y); break;
    case 3: orient_tiles<T, 3>(src, first, dst, w, r0, r1, origin, step_x, step_y); break;
    default: orient_tiles<T, 4>(src, first, dst, w, r0, r1, origin, step_x, step_y); break;
  }
}

// Gives the samples as bytes whatever their width; copy_rows_from casts them back to the sample
// type of the upright image, which has the same layout.
const std::uint8_t* sample_data(const PixelImage& image) {
  return std::visit([](const auto& v) { return reinterpret_cast<const std::uint8_t*>(v.data()); }, image.samples);
}

}  // namespace

// Sets up the mapping and a blank upright image but copies no pixels; the copy calls do that. One
// origin and two steps describe all eight orientations, so the copy loops need no case for them.
UprightCopy::UprightCopy(const PixelImage& stored, std::uint8_t orientation)
    : layout_(stored.layout), width_(stored.width), height_(stored.height) {
  const std::uint64_t w = width_;
  const std::uint64_t h = height_;
  // Orientations 5 to 8 exchange rows and columns, so the upright width is the stored height.
  const bool swap = orientation >= 5 && orientation <= 8;
  const std::uint64_t ow = swap ? h : w;
  upright_ = PixelImage::blank(layout_, static_cast<std::uint32_t>(ow), static_cast<std::uint32_t>(swap ? w : h));
  // Upright column and row of stored (sx, sy): x = ax (sx - cx) + ay (sy - cy)
  // and y = bx (sx - cx) + by (sy - cy), by orientation.
  const std::int64_t iw = static_cast<std::int64_t>(w);
  const std::int64_t ih = static_cast<std::int64_t>(h);
  // These starting values are the identity, kept for orientation 1 and for values outside 2 to 8.
  std::int64_t ax = 1, bx = 0, cx = 0, ay = 0, by = 1, cy = 0;
  // Example for 6 with 4 x 3 stored pixels: x = 2 - sy and y = sx, so stored (0, 0) lands at (2,
  // 0), the top right of the 3 x 4 upright image.
  switch (orientation) {
    case 2: ax = -1; cx = iw - 1; break;
    case 3: ax = -1; cx = iw - 1; by = -1; cy = ih - 1; break;
    case 4: by = -1; cy = ih - 1; break;
    case 5: ax = 0; bx = 1; ay = 1; by = 0; break;
    case 6: ax = 0; bx = 1; ay = -1; by = 0; cy = ih - 1; break;
    case 7: ax = 0; bx = -1; cx = iw - 1; ay = -1; by = 0; cy = ih - 1; break;
    case 8: ax = 0; bx = -1; cx = iw - 1; ay = 1; by = 0; break;
    default: break;
  }
  const std::int64_t ch = layout_channels(layout_);
  const std::int64_t iow = static_cast<std::int64_t>(ow);
  // Flattens column and row into sample offsets. For orientation 6 on 4 x 3 RGB, step_x_ = 9,
  // step_y_ = -3 and origin_ = 6; stored (3, 2) goes to 6 + 27 - 6 = 27, the first sample of
  // upright row 3.
  step_x_ = (bx * iow + ax) * ch;
  step_y_ = (by * iow + ay) * ch;
  origin_ = -(cx * step_x_ + cy * step_y_);
}

void UprightCopy::copy_rows(const PixelImage& stored, std::uint32_t begin, std::uint32_t end) {
  copy_rows_from(sample_data(stored), 0, begin, end);
}

// `rows` starts at stored row `first`, so `begin` must not be below it, and `end` must not pass
// the stored height. Samples must be of the stored layout's type. Each stored pixel has its own
// upright place, so calls for disjoint row ranges can run at the same time.
void UprightCopy::copy_rows_from(const std::uint8_t* rows, std::uint32_t first, std::uint32_t begin,
                                 std::uint32_t end) {
  const std::uint32_t channels = layout_channels(layout_);
  std::visit(
      [&](auto& dst) {
        using T = typename std::remove_reference_t<decltype(dst)>::value_type;
        orient_rows<T>(reinterpret_cast<const T*>(rows), first, dst.data(), channels, width_, begin, end, origin_,
                       step_x_, step_y_);
      },
      upright_.samples);
}

// Splits the rows into bands, one for the calling thread and one for each worker. The workers are
// joined when `workers` goes out of scope, so the upright image is complete on return and `stored`
// need only live until then.
void UprightCopy::copy_all(const PixelImage& stored) {
  const std::uint64_t threads = std::uint64_t{width_} * height_ >= kThreadedOrientPixels ? band_threads() : 1;
  constexpr std::uint64_t kTile = 64;
  // Rounded up to whole tiles, which gives at most `threads` bands. Height 1000 on 4 threads gives
  // 256, so the bands are 256, 256, 256 and 232 rows. With one thread the band covers the full
  // height and the loop below starts nothing.
  const std::uint64_t band = (height_ + threads * kTile - 1) / (threads * kTile) * kTile;
  std::vector<std::jthread> workers;
  for (std::uint64_t r0 = band; r0 < height_; r0 += band) {
    const auto r1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(height_, r0 + band));
    const auto first = static_cast<std::uint32_t>(r0);
    try {
      workers.emplace_back([this, &stored, first, r1] { copy_rows(stored, first, r1); });
    } catch (const std::system_error&) {
      // If no thread can be started, the band is copied here, so no rows are left out.
      copy_rows(stored, first, r1);
    }
  }
  copy_rows(stored, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(height_, band)));
}

// Orientation 1 and invalid values hand the image back without a pixel copy. For the others the
// stored and upright images exist side by side until the return.
PixelImage apply_orientation(PixelImage image, std::uint8_t orientation) {
  if (orientation < 2 || orientation > 8) return image;
  UprightCopy upright(image, orientation);
  upright.copy_all(image);
  return upright.take();
}

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// Tells the container by its first bytes and walks its segments or chunks. The result is a view
// into `b`, valid only as long as those bytes, and empty when there is no block or a length runs
// past the end before one is found.
std::span<const std::uint8_t> find_exif_block(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                 (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42))) {
    // The EXIF block is itself laid out as a TIFF, so a TIFF file is returned whole.
    return b;
  }
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) {
    std::size_t at = 2;
    while (at + 4 <= n && b[at] == 0xFF) {
      const std::uint8_t marker = b[at + 1];
      // These markers carry no length field, so only their two bytes are skipped.
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { at += 2; continue; }
      // Entropy-coded data follows the start of scan and nothing follows the end of image, so the
      // walk ends at either.
      if (marker == 0xDA || marker == 0xD9) break;
      const std::size_t length = (std::size_t{b[at + 2]} << 8) | b[at + 3];
      // The length counts its own two bytes, so less than 2 is malformed.
      if (length < 2 || at + 2 + length > n) break;
      if (marker == 0xE1 && length >= 8 && std::memcmp(&b[at + 4], "Exif\0\0", 6) == 0) {
        // Skips marker, length and the six-byte identifier. With at = 2 and length = 100 the block
        // starts at 12 and has 92 bytes, ending at 104, where the segment ends.
        return b.subspan(at + 10, length - 8);
      }
      at += 2 + length;
    }
    return {};
  }
  if (n >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
    std::size_t at = 8;
    while (at + 12 <= n) {
      const std::uint64_t length = be32(&b[at]);
      // Compared by subtraction, which cannot wrap since the loop condition holds at + 12 <= n.
      // The 12 bytes are length, type and checksum.
      if (length > n - at - 12) break;
      if (std::memcmp(&b[at + 4], "eXIf", 4) == 0) return b.subspan(at + 8, static_cast<std::size_t>(length));
      // The search ends at the image data; an eXIf chunk behind it is not reported.
      if (std::memcmp(&b[at + 4], "IDAT", 4) == 0) break;
      at += 12 + static_cast<std::size_t>(length);
    }
    return {};
  }
  if (n >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(&b[8], "WEBP", 4) == 0) {
    std::size_t at = 12;
    while (at + 8 <= n) {
      // RIFF lengths are little-endian. The top byte is widened first, since shifting it by 24 as
      // an int could reach the sign bit.
      const std::uint64_t length = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (std::uint64_t{b[at + 7]} << 24);
      if (length > n - at - 8) break;
      if (std::memcmp(&b[at], "EXIF", 4) == 0) {
        std::span<const std::uint8_t> block = b.subspan(at + 8, static_cast<std::size_t>(length));
        if (block.size() >= 6 && std::memcmp(block.data(), "Exif\0\0", 6) == 0) block = block.subspan(6);
        return block;
      }
      // RIFF pads odd chunks to an even size: a length of 5 advances by 8 + 6 = 14.
      at += 8 + static_cast<std::size_t>(length + (length & 1));
    }
  }
  return {};
}

Result<void> check_decoded_allocation(std::uint64_t needed, std::uint64_t max_alloc,
                                      const std::filesystem::path& path) {
  // A need equal to the limit still passes.
  if (needed > max_alloc) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, "allocate decoded pixels", path,
                                     "decoded pixels exceed allocation limit"));
  }
  return {};
}

// Reads until a read returns 0 bytes. On failure the bytes gathered so far are dropped, and an
// error carried inside the I/O error is preferred to one built from it.
Result<std::vector<std::uint8_t>> read_whole_source(BufferedSource& source, std::string_view operation,
                                                    const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> chunk{};
  for (;;) {
    auto got = source.read(chunk);
    if (!got) {
      const IoError& io = got.error();
      if (auto carried = error_in_io_error(io)) return std::unexpected(std::move(*carried));
      return std::unexpected(error_from_io(operation, path, io, false));
    }
    if (*got == 0) return bytes;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

// Only shrinks; an image already within the side keeps its size. Sides are rounded but held at 1
// or more: 5000 x 2 into 100 has ratio 0.02, giving 100 x 1, since 0.04 would round to 0.
FittedSize fit_within_side(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
  if (std::max(width, height) <= max_side) return {width, height};
  const double ratio = std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
  return {static_cast<std::uint32_t>(std::max(1.0, std::round(width * ratio))),
          static_cast<std::uint32_t>(std::max(1.0, std::round(height * ratio)))};
}

namespace {

Result<DecodedImage> decode_input(EncodedInput& input, std::string_view format, const DecodeRequest& request) {
  Result<DecodedImage> decoded = [&]() -> Result<DecodedImage> {
    if (format == "webp") return decode_webp_source(input, request);
    if (format == "tiff") return decode_tiff_source(input, request);
    if (format == "png") return decode_png_source(input, request);
    if (format == "jpg") return decode_jpeg_source(input, request);
    if (format == "bmp") return decode_bmp_source(input, request);
    if (format == "heic" || format == "avif") return decode_heif_source(input, request, format == "avif");
    return std::unexpected(error_new(ErrorKind::UnsupportedInput, "decode image", request.path,
                                     "image codec is unavailable"));
  }();
  // Fills in the coded size for decoders that left it at 0. One that reduces, as WebP does, must
  // set it itself, because the pixel size would then be the fitted one.
  if (decoded && decoded->coded_width == 0) {
    // With a feed the pixels may be there and not in the result; an empty `pixels` shows which
    // case it is.
    const bool fed = request.feed != nullptr && decoded->pixels.width == 0;
    const PixelImage& pixels = fed ? request.feed->pixels() : decoded->pixels;
    decoded->coded_width = pixels.width;
    decoded->coded_height = pixels.height;
  }
  return decoded;
}

}  // namespace

Result<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes, std::string_view format,
                                        const IntakeLimits& limits, const std::filesystem::path& path,
                                        std::uint32_t reduce_to_side, const HeaderCheck& check, RowFeed* feed) {
  if (format == "gif") {
    // The feed is not passed on for GIF, so the pixels are in the returned image.
    return decode_gif_source(bytes, DecodeRequest{limits, path, reduce_to_side, check ? &check : nullptr});
  }
  EncodedInput input(bytes);
  return decode_input(input, format, DecodeRequest{limits, path, reduce_to_side, check ? &check : nullptr, feed});
}

// Decodes at full size, since the side is 0. "gif" has no branch in decode_input and ends as
// UnsupportedInput on this path.
Result<DecodedImage> open_image_decoder(BufferedSource& source, std::string_view format,
                                        const IntakeLimits& limits, const std::filesystem::path& path,
                                        const HeaderCheck& check, RowFeed* feed) {
  EncodedInput input(source);
  return decode_input(input, format, DecodeRequest{limits, path, 0, check ? &check : nullptr, feed});
}

// The span points either at the caller's memory, with `owned` untouched, or into `owned`, which
// the caller must then keep alive and unchanged while using it.
Result<std::span<const std::uint8_t>> whole_input(EncodedInput& input, std::vector<std::uint8_t>& owned,
                                                  const std::filesystem::path& path) {
  if (const auto* memory = input.memory()) return *memory;
  owned = QV_TRY(input.read_rest("read image source", path));
  return std::span<const std::uint8_t>(owned);
}

PixelImage& allocate_decoded_pixels(DecodedImage& out, const DecodeRequest& request, PixelLayout layout,
                                    std::uint32_t width, std::uint32_t height) {
  // The profile is handed over at the start, so a decoder has to set `out.icc` before it calls
  // this.
  if (request.feed != nullptr) return request.feed->start(layout, width, height, out.icc);
  out.pixels = PixelImage::blank(layout, width, height);
  return out.pixels;
}

Result<void> admit_decode_header(const DecodeRequest& request, const DecodeHeader& header) {
  QV_TRY(check_decoder_dimensions(header.width, header.height, request.limits, "set decoder limits", request.path));
  // Rows streamed in order through the feed skip the whole-image allocation test; the side limits
  // and the caller's check still apply.
  const bool streamed = header.rows_in_order && request.feed != nullptr && request.feed->streams_rows();
  if (!streamed) {
    // Two 32-bit sides multiply without overflow in 64 bits; the bytes per pixel are then
    // multiplied with saturation. 4000 x 3000 Rgba8 needs 48,000,000 bytes.
    QV_TRY(check_decoded_allocation(saturating_mul(std::uint64_t{header.width} * header.height,
                                                   std::uint64_t{layout_channels(header.layout)} *
                                                       layout_sample_bytes(header.layout)),
                                    request.limits.max_decode_alloc_bytes, request.path));
  }
  // Runs last, so the caller's check sees only headers that passed the limits.
  if (request.check != nullptr) QV_TRY((*request.check)(header));
  return {};
}

// An overflowing product becomes the largest value, so it exceeds any smaller limit instead of
// wrapping to a small number that would pass. Dividing avoids the overflow in the test itself, and
// a == 0 is excluded first to avoid dividing by zero.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMaxU64 / a) return kMaxU64;
  return a * b;
}

Result<void> check_decoder_dimensions(std::uint64_t width, std::uint64_t height, const IntakeLimits& limits,
                                      std::string_view operation, const std::filesystem::path& path) {
  if (width == 0 || height == 0) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, operation, path,
                                     "image has no pixels"));
  }
  // A side equal to the limit is accepted.
  if (width > limits.max_image_side || height > limits.max_image_side) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, operation, path,
                                     "image dimensions exceed decoder limits"));
  }
  return {};
}

Error animated_image_error(const std::filesystem::path& path) {
  return error_new(ErrorKind::UnsupportedInput, "inspect animation", path,
                   "animated PNG and WebP images are not supported");
}

}  // namespace quorvanta::core
