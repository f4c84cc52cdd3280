// Removal of all metadata from one JPEG, PNG, WebP or single-page TIFF,
// keeping orientation and the colour profile. JPEG and PNG are filtered
// segment by segment and chunk by chunk, so their compressed image data
// stays byte for byte; WebP, TIFF and PNGs whose orientation was applied are
// re-encoded from the decoded pixels. Whatever the filters do not
// understand is refused rather than copied.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/source_image.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/output/engine_output.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::string_view kUnsafeRewrite = "Malformed image metadata; refusing an unsafe rewrite.";
inline constexpr std::string_view kMultiPageTiff =
    "Metadata removal cannot safely preserve every page of a multi-page TIFF yet.";

enum class TiffByteOrder : std::uint8_t { Little, Big };

core::Result<TiffByteOrder> read_tiff_header(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);
core::Result<std::uint32_t> read_tiff_u32(std::span<const std::uint8_t> bytes, TiffByteOrder order,
                                          std::uint64_t offset, const std::filesystem::path& path);

// Decodes one image, refusing a TIFF whose first directory links to another
// with `multi_page` as the sentence.
core::Result<core::SourceImage> decode_single_page_source(std::span<const std::uint8_t> bytes,
                                                          const core::IntakeRecord& input, core::JobContext& job,
                                                          std::string_view multi_page = kMultiPageTiff);

core::Result<std::vector<std::uint8_t>> strip_jpeg_segments(std::span<const std::uint8_t> bytes,
                                                            const std::filesystem::path& path, core::JobContext& job);
core::Result<std::vector<std::uint8_t>> filter_png_chunks(std::span<const std::uint8_t> bytes,
                                                          const std::filesystem::path& path, core::JobContext& job);
core::Result<std::vector<std::uint8_t>> rebuild_oriented_png(std::span<const std::uint8_t> source,
                                                             std::span<const std::uint8_t> encoded,
                                                             const std::filesystem::path& path, core::JobContext& job);

core::Result<core::StagedFileOutput> strip_image_metadata(const core::IntakeRecord& input, core::JobContext& job);

}  // namespace quorvanta::engines::imagetools
