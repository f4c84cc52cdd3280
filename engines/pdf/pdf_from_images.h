// Images to PDF: one page per image (one per directory of a multi-page
// TIFF), each page the image's size at its recorded resolution, a JPEG the
// format can carry embedded without its metadata, its coded picture byte for
// byte, under its orientation. Pages are written into the staged file as
// they are made; the file is read back before it is handed over and carries
// the deferred output check of the PDF tools.
//
// The steps' failures carry the operation "process PDF" and the path of the
// input concerned; the job refuses with sentences (a core refusal).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"
#include "core/pdf/pdf_budget.h"
#include "engines/pdf/pdfium_library.h"

namespace quorvanta::engines::pdf {

// The job of tool.image.assemble_pdf and convert.{jpg,png,webp,tiff,jxl,bmp}.pdf.
core::Result<core::EngineOutput> build_pdf_from_images(const PdfEngineState& engine, const core::PlannedJob& job,
                                                       core::JobContext& context, const core::PdfBudget& budget);

// A decoder failure as the job reports it: LimitsExceeded when the decoder
// refused the image for a limit, the unsupported and cancelled kinds as they
// are, DecodeFailed otherwise; the decoder's description is the detail.
core::Error image_decode_error(const core::Error& decoder, const std::filesystem::path& path);

// A zlib stream (level 6) of `bytes`, fed 8,192 bytes at a time with
// cancellation and the deadline checked before each chunk. Data above
// 128 KiB is deflated in bands on up to four threads, each band primed with
// the 32 KiB before it and ended with a sync flush; up to 128 KiB the
// stream is byte for byte that of one zlib pass.
core::Result<std::vector<std::uint8_t>> deflate_image_data(std::span<const std::uint8_t> bytes,
                                                           const core::PdfBudget& budget,
                                                           const std::filesystem::path& path);

// The marker segments of a JPEG after SOI, up to SOS or EOI or the first
// malformed position: (marker, payload without the length bytes).
std::vector<std::pair<std::uint8_t, std::span<const std::uint8_t>>> jpeg_segments(std::span<const std::uint8_t> bytes);

// Reading TIFF-structured data (TIFF files and EXIF blocks), classic or
// BigTIFF, every field bounds-checked.
class TiffStructure {
 public:
  // Absent unless the data starts with a TIFF header.
  static std::optional<TiffStructure> open(std::span<const std::uint8_t> data);

  struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t count = 0;  // entries
  };

  bool big() const { return big_; }
  bool little_endian() const { return little_; }
  std::optional<std::uint64_t> first_ifd_offset() const;
  std::optional<Directory> ifd_entries(std::uint64_t offset) const;
  // The entry's single SHORT, LONG or RATIONAL value.
  std::optional<double> tag_number(const Directory& directory, std::uint16_t tag) const;
  // The first SHORT of the entry, however many it holds.
  std::optional<std::uint64_t> tag_first_short(const Directory& directory, std::uint16_t tag) const;
  std::optional<std::uint64_t> read_uint(std::uint64_t offset, std::size_t n) const;
  // Where the next-directory field of `directory` lies.
  std::uint64_t next_field(const Directory& directory) const;
  // Dots per inch from ResolutionUnit, XResolution and YResolution; absent
  // when they give no usable pair.
  std::optional<std::pair<double, double>> resolution(const Directory& directory) const;

 private:
  std::optional<std::uint64_t> entry_at(const Directory& directory, std::uint16_t tag) const;
  std::span<const std::uint8_t> data_;
  bool little_ = true;
  bool big_ = false;
};

}  // namespace quorvanta::engines::pdf
