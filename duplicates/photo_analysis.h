// Analysis of one photo of a duplicate scan: the metadata lists show
// (dimensions as displayed, bits per channel, date taken) from the first
// megabyte without decoding pixels, then, unless only metadata is asked for,
// a small decode, a flatness test and a 64-bit perceptual hash (16 x 16 grey,
// 2-D DCT-II, the 8 x 8 lowest frequencies against their median).
//
// Stateless: several analyses run at once on different photos; each opens
// and closes its own descriptors and re-checks the file's identity after
// every long step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/imaging/pixel_image.h"
#include "duplicates/duplicate_types.h"

namespace quorvanta::duplicates {

CandidateResult<PhotoAnalysis> perceptual_hash(const DuplicateCandidate& candidate,
                                               const DuplicateScanOptions& options, DuplicateScanLimits limits,
                                               const core::CancelFlag& cancel);

// What the analysis reads from the photo's first bytes (`header`: its first
// min(size, allocation budget, 1 MiB) bytes) without decoding pixels: the
// dimensions as displayed, bits per channel and date taken.
PhotoAnalysis header_analysis(std::span<const std::uint8_t> header, std::string_view format,
                              const std::filesystem::path& path);

// The 8-bit grey (luma) form of an 8-bit grey or RGB(A) picture.
core::PixelImage luma_image(const core::PixelImage& image);

bool is_flat_image(const core::PixelImage& image);

// The 64-bit hash of a picture (any 8-bit layout), or nothing when the
// resize fails.
std::optional<std::uint64_t> image_perceptual_hash(const core::PixelImage& image);

std::string hash_text(std::uint64_t hash);

struct HeifProperty {
  std::string type;  // four letters
  std::vector<std::uint8_t> payload;
};

std::optional<std::vector<HeifProperty>> read_heif_item_properties(std::span<const std::uint8_t> bytes);
std::optional<PhotoDimensions> heif_dimensions(std::span<const std::uint8_t> bytes);
std::optional<std::uint8_t> heif_bits_per_channel(std::span<const std::uint8_t> bytes);

// A JPEG XL file's displayed size and bits per sample from its first bytes
// (the basic info of its header); none when they do not hold it, or when
// libjxl cannot be loaded.
struct JxlHeader {
  PhotoDimensions dimensions;
  std::uint8_t bits_per_sample = 0;
};
std::optional<JxlHeader> jxl_header(std::span<const std::uint8_t> bytes);

}  // namespace quorvanta::duplicates
