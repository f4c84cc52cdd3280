// Source decoders: full decodes of JPEG, PNG, WebP, TIFF, BMP, HEIC and AVIF inputs into
// pixels in the codec's native layout, with the ICC profile, the orientation
// (EXIF, or TIFF's own tag) and whether EXIF or XMP metadata was present.
//
// JPEG, PNG, TIFF and BMP stream from the bounded source (no copy of the file
// first); WebP reads the file into memory. A deadline, a cancellation or the
// byte limit met while reading comes back as the source's own Error. The
// header is checked against the dimension and allocation limits, and against
// the caller's HeaderCheck, before any pixel buffer exists.
// Thread-safety: one decode per source, on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/exif_block.h"
#include "core/imaging/pixel_image.h"
#include "core/imaging/row_feed.h"
#include "core/job/limits.h"

namespace quorvanta::core {

using IccBytes = std::optional<std::vector<std::uint8_t>>;

struct DecodedImage {
  PixelImage pixels;
  IccBytes icc;
  std::uint8_t orientation = 1;  // EXIF numbering, 1 = as stored
  bool metadata_present = false;
  // The image's size as coded, before orientation; larger than the pixels
  // only when a reduced-size decode was asked for.
  std::uint32_t coded_width = 0;
  std::uint32_t coded_height = 0;
  // The pixels were converted to sRGB from CMYK or CIELab: the file's own
  // profile no longer describes them.
  bool colour_converted = false;
};

// What a decoder knows from the header, before any pixel buffer exists.
struct DecodeHeader {
  std::uint32_t width = 0;  // as decoded, before orientation
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  std::uint8_t orientation = 1;
  // The decoder may complete the rows in bands side by side, when the feed
  // allows it (RowFeed::allow_bands).
  bool bands = false;
  // The decoder makes, writes and publishes the feed's rows one by one from
  // the top, each once: a feed that streams its rows never holds them all.
  bool rows_in_order = false;
};

// Asked with the header before the pixels are allocated; its Error ends the
// decode (the admission of the work that follows the decode).
using HeaderCheck = std::function<Result<void>(const DecodeHeader&)>;

struct FittedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size of a width x height image shrunk to fit a square of `max_side`
// (ratio = min(max_side / width, max_side / height), sides rounded, at least
// 1); an image that fits keeps its size.
FittedSize fit_within_side(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// Picks the decoder for a sniffed format ("jpg", "png", "webp", "tiff",
// "bmp", "heic", "avif"; "gif" only through decode_image_bytes) and decodes within `limits`; any other format is UnsupportedInput
// "decode image", "image codec is unavailable". Animated PNG and WebP are
// refused ("inspect animation").
//
// With a `feed`, PNG (not interlaced), JPEG (not CMYK) and TIFF (read by
// strips or tiles, no colour conversion) hand their rows out as they decode
// (see RowFeed); the returned pixels are then empty whenever the feed was
// started. The caller finishes the feed once this returns.
Result<DecodedImage> open_image_decoder(BufferedSource& source, std::string_view format,
                                        const IntakeLimits& limits,
                                        const std::filesystem::path& path,
                                        const HeaderCheck& check = {}, RowFeed* feed = nullptr);

// The same decode from bytes already in memory. With `reduce_to_side` above
// 0 (previews), JPEG and WebP may decode smaller, though never below the
// image fitted into that side; the limits are still checked on the coded size.
// `check` is asked with the header as for open_image_decoder, and `feed` is
// used as there.
Result<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes, std::string_view format,
                                        const IntakeLimits& limits,
                                        const std::filesystem::path& path,
                                        std::uint32_t reduce_to_side = 0,
                                        const HeaderCheck& check = {}, RowFeed* feed = nullptr);

// The first frame of an animated WebP in memory, on its canvas, as Rgba8; for
// the callers that allow animations (metadata editing, the duplicates scan).
// `check` is asked with the canvas as the header.
Result<DecodedImage> decode_webp_first_frame(std::span<const std::uint8_t> bytes, const IntakeLimits& limits,
                                             const std::filesystem::path& path, const HeaderCheck& check = {});

// Whether WebP bytes (their first 21 at least) declare an animation in their
// VP8X chunk.
bool webp_declares_animation(std::span<const std::uint8_t> bytes);

// Reads the whole bounded source from its position; the source's Error comes
// back unchanged, other failures as error_from_io with `operation`.
Result<std::vector<std::uint8_t>> read_whole_source(BufferedSource& source,
                                                    std::string_view operation,
                                                    const std::filesystem::path& path);


// The TIFF-structured EXIF block at the start of a file's bytes (possibly only
// its first part): JPEG's APP1 "Exif" segment, PNG's eXIf chunk, WebP's EXIF
// chunk, or a TIFF file itself; empty when none is found in the bytes.
std::span<const std::uint8_t> find_exif_block(std::span<const std::uint8_t> bytes);

// The orientation applied as EXIF defines it; 5..8 swap width and height.
// Orientation 1 gives the image back without a copy when it is moved in.
// Images of a megapixel and more are turned by several threads.
PixelImage apply_orientation(PixelImage image, std::uint8_t orientation);

// Images from this many pixels up are turned by several threads.
inline constexpr std::uint64_t kThreadedOrientPixels = std::uint64_t{1} << 20;

// The upright copy of an image in its stored layout (orientation 2..8 as
// EXIF defines it), filled band by band: so that a decode's rows can be
// turned as they become final. The upright pixels are allocated at
// construction. Thread-safety: copy_rows may run on several threads at once
// for distinct bands; `stored` is read only within the band's rows.
class UprightCopy {
 public:
  UprightCopy(const PixelImage& stored, std::uint8_t orientation);
  // Copies stored rows [begin, end) of `stored` (the layout and size given
  // at construction) to their upright places.
  void copy_rows(const PixelImage& stored, std::uint32_t begin, std::uint32_t end);
  // The same from `rows`, which holds the stored rows from row `first` on,
  // one after the other (rows of the layout and width given at construction).
  void copy_rows_from(const std::uint8_t* rows, std::uint32_t first, std::uint32_t begin, std::uint32_t end);
  // Every row, in bands on up to four threads for large images.
  void copy_all(const PixelImage& stored);
  PixelImage take() { return std::move(upright_); }

 private:
  PixelLayout layout_;
  std::uint32_t width_;
  std::uint32_t height_;
  PixelImage upright_;
  std::int64_t origin_ = 0;
  std::int64_t step_x_ = 0;
  std::int64_t step_y_ = 0;
};

// "decoded pixels exceed allocation limit" when `needed` is above the limit.
Result<void> check_decoded_allocation(std::uint64_t needed, std::uint64_t max_alloc,
                                      const std::filesystem::path& path);

}  // namespace quorvanta::core
