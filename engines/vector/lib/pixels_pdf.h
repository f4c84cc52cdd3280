// SVG to PDF: one page showing the rendered pixels as a single raster image,
// one pixel per point, written by our own small writer (classic
// cross-reference table, no Info, no ID), and the validator that reads the
// file back: exactly one page whose MediaBox is the rendered size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/output/output_validator.h"
#include "core/output/staging.h"
#include "engines/vector/lib/svg_helper_client.h"

namespace quorvanta::engines::vector {

inline constexpr std::string_view kRasterPdfNote =
    "SVG was rendered as a raster PDF (one page); vector paths were not retained.";

// The PDF bytes: RGB rows (alpha dropped) in one zlib stream, compressed row
// by row with a deadline check before each row.
core::Result<std::vector<std::uint8_t>> build_pixels_pdf(const RgbaPixels& pixels, const std::filesystem::path& path,
                                                         const core::JobContext& context);

// Writes the PDF into the staged output and attaches its validator.
core::Result<void> write_pixels_pdf(RgbaPixels pixels, core::StagedFile& staged, const core::JobContext& context);

// The read-back check of a page of width x height points.
std::shared_ptr<const core::FileValidator> pixels_pdf_validator(std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::engines::vector
