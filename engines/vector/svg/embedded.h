// Images inside an SVG: data: URLs, the raster check of each embedded image
// and the accounting of what a document and its images hold.
//
// Raster images must be PNG, JPEG, GIF or WebP; their header is measured
// against the side limit, the budget and the account before a pixel is
// decoded, then they are decoded once in full under the same limits and only
// their encoded bytes are kept. The tree builder asks for images through two
// callbacks: one refuses every reference that is not a data: URL, the other
// answers only with images already checked. Both record their first failure
// in the document's ResourceAccount, which the driver reads after the build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error/result.h"
#include "engines/vector/svg/build.h"
#include "engines/vector/svg/errors.h"
#include "engines/vector/svg/model.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kEmbeddedImageDamagedText =
    "An image inside this SVG is damaged or isn't PNG, JPEG, GIF or WebP.";
inline constexpr std::string_view kEmbeddedImageSizeText =
    "An image inside this SVG exceeds the image size limit";
inline constexpr std::string_view kAccountingFailedText = "SVG resource accounting failed";

inline constexpr std::uint32_t kEmbeddedSideLimit = 16384;
inline constexpr std::uint64_t kAccountInstanceLimit = 1'000'000;

struct DataUrl {
  std::string media_type;  // lowercased ASCII letters; may be empty
  std::vector<std::uint8_t> bytes;
};

core::Result<DataUrl> decode_data_url(std::string_view text, const std::filesystem::path& path);

enum class RasterSignature : std::uint8_t {
  Png, Jpeg, Gif, Webp, Tiff, Dds, Bmp, Ico, RadianceHdr, Avif, OpenExr, Qoi, Pnm, Farbfeld
};

// The first entry of the raster signature table the bytes begin with.
std::optional<RasterSignature> match_raster_signature(std::span<const std::uint8_t> bytes);

// The accounting of one document or one embedded image. Every update takes
// the lock; an update that is interrupted while the lock is held marks the
// account unusable, and every later locked use reports the accounting
// failure (and no error is recorded any more).
class ResourceAccount {
 public:
  struct Totals {
    std::uint64_t bytes = 0;
    std::uint64_t instances = 0;
  };

  // Runs `update` on the account's state under the lock. Returns false when
  // the account is unusable, or becomes so because `update` threw.
  template <class F>
  bool with_lock(F&& update) {
    std::lock_guard lock(mutex_);
    if (unusable_) return false;
    try {
      update(state_);
    } catch (...) {
      unusable_ = true;
      return false;
    }
    return true;
  }

  struct State {
    std::optional<core::Error> first_error;
    Totals totals;
  };

 private:
  std::mutex mutex_;
  bool unusable_ = false;
  State state_;
};

enum class CheckedImageKind : std::uint8_t { Png, Jpeg, Gif, Webp, Svg };

struct CheckedImage {
  CheckedImageKind kind = CheckedImageKind::Png;
  ImageBytes bytes;                  // raster images: the encoded bytes
  std::shared_ptr<const Tree> tree;  // SVG images
  std::uint32_t width = 0;           // raster images, from the header
  std::uint32_t height = 0;
};

// Decoded data bytes -> the checked image, compared byte for byte.
using CheckedImageMap = std::map<std::vector<std::uint8_t>, CheckedImage, std::less<>>;

core::Error accounting_failed_error(const std::filesystem::path& path);

struct EmbeddedRasterSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The pixel size a PNG, JPEG, GIF or WebP header states, read without
// decoding any pixel; the damaged-image text for anything else.
core::Result<EmbeddedRasterSize> embedded_raster_size(std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path& path);

core::Result<CheckedImage> check_embedded_raster(std::span<const std::uint8_t> bytes,
                                                 ResourceAccount& account, std::uint64_t budget,
                                                 const std::filesystem::path& path,
                                                 const SvgJobCheck& job_check);

// A decoder's limit failure is LimitsExceeded, any other failure
// DecodeFailed; the text is the damaged-image text in both cases.
core::Error embedded_decode_error(const core::Error& decoder_failure, const std::filesystem::path& path);

core::Result<void> account_resources(ResourceAccount& account, std::uint64_t bytes,
                                     std::uint64_t instances, std::uint64_t budget,
                                     const std::filesystem::path& path);

void record_first_error(ResourceAccount& account, core::Error error);

// The tree builder's image callbacks: one that refuses every reference that
// is not a data: URL, and one that answers data: URLs from the checked map.
// They refer to the account, the map and the job check, which must outlive
// them.
ImageCallback refuse_external_image_callback(ResourceAccount& account, const std::filesystem::path& path);
ImageCallback resolve_embedded_image_callback(ResourceAccount& account, const CheckedImageMap& images,
                                              const SvgJobCheck& job_check,
                                              const std::filesystem::path& path);

}  // namespace quorvanta::vector::svg
