// The per-format encoders behind encode_image. Each writes one image through
// the bounded, buffered output and says whether the ICC profile went in.
//
// PNG: fast zlib compression, adaptive row filters, 8 and 16 bits as given.
// JPEG: the given quality. WebP: lossless only, 8-bit RGB or RGBA. TIFF: no
// compression, one strip per default strip size. BMP: our own writer (grey
// with a grey palette, 24-bit RGB, 32-bit RGBA with bit fields). AVIF: the
// encoder made by configure_avif_encoder. HEIC: libheif with x265.
//
// Thread-safety: one encode per thread; the AVIF encoder runs its own workers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "core/error/report.h"
#include "core/error/result.h"
#include "core/imaging/bounded_output.h"
#include "core/imaging/encode_admission.h"
#include "core/imaging/pixel_image.h"
#include "core/imaging/row_feed.h"

struct avifEncoder;

namespace quorvanta::core {

using IccOutcome = IccStatus;
using IccProfile = std::optional<std::span<const std::uint8_t>>;

// The outcome for a format that carries profiles, and for one that does not.
inline IccOutcome icc_kept(const IccProfile& icc) {
  return icc ? IccOutcome::Preserved : IccOutcome::None;
}
inline IccOutcome icc_lost(const IccProfile& icc) {
  return icc ? IccOutcome::Dropped : IccOutcome::None;
}

// The encoders' failure when a row feed ends before the rows they need.
inline constexpr std::string_view kRowFeedEnded = "the decoded rows ended early";

// Per-call PNG settings: zlib level 0..9 (the staged-file road uses 1), and
// whether libpng picks the best row filter for each row (smaller files) or
// writes every row unfiltered (several times faster on large pages of flat
// colour, such as scanned text).
struct PngSettings {
  int compression_level = 1;
  bool adaptive_filters = true;
};

// With `rows`, PNG, JPEG and TIFF wait for each row before reading it (the
// image is still being decoded, see RowFeed); a feed that ends early fails
// the encode.
Result<IccOutcome> encode_png(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                              const std::filesystem::path& path, PngSettings settings = {},
                              const RowFeed* rows = nullptr);
Result<IccOutcome> encode_jpeg(BufferedOutput& out, std::uint8_t quality, const PixelImage& image,
                               const IccProfile& icc, const std::filesystem::path& path,
                               const RowFeed* rows = nullptr);
Result<IccOutcome> encode_webp(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                               const std::filesystem::path& path);
Result<IccOutcome> encode_tiff(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                               const std::filesystem::path& path, const RowFeed* rows = nullptr);
Result<IccOutcome> encode_bmp(BufferedOutput& out, const PixelImage& image, const IccProfile& icc,
                              const std::filesystem::path& path);

// An AVIF encoder bound to its output, with the admitted speed, threads and
// quality.
class AvifEncoder {
 public:
  struct Deleter {
    void operator()(avifEncoder* encoder) const;
  };
  AvifEncoder(std::unique_ptr<avifEncoder, Deleter> encoder, BufferedOutput& out)
      : encoder_(std::move(encoder)), out_(&out) {}

  avifEncoder* get() const { return encoder_.get(); }
  BufferedOutput& output() const { return *out_; }

 private:
  std::unique_ptr<avifEncoder, Deleter> encoder_;
  BufferedOutput* out_;
};

// InvalidOptions "missing admitted AVIF settings" without admission.
Result<AvifEncoder> configure_avif_encoder(const std::optional<AvifEncodeSettings>& settings,
                                           BufferedOutput& out, std::uint8_t quality,
                                           const std::filesystem::path& path);

// libavif's quantizer (0 best .. 63 worst) for a quality of 1 to 100.
int avif_quantizer_for_quality(std::uint8_t quality);

Result<IccOutcome> encode_avif(AvifEncoder& encoder, const PixelImage& image, const IccProfile& icc,
                               const std::filesystem::path& path);

// HEIC (HEVC through libheif and x265) from 8-bit RGB or RGBA at a quality of
// 1 to 100; the ICC profile goes in as the image's colour profile.
Result<IccOutcome> encode_heic(BufferedOutput& out, std::uint8_t quality, const PixelImage& image,
                               const IccProfile& icc, const std::filesystem::path& path);

// Whether libheif has an HEVC encoder here.
bool heic_encoder_present();

}  // namespace quorvanta::core
