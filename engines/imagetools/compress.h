// Same-format re-encoding: a decoded image written again in the format it
// came from, in memory and within the job's byte and allocation limits,
// keeping its pixels and ICC profile and nothing else. JPEG at a given
// quality with three components, PNG as an 8-bit palette when at most 256
// colours occur (else libpng at its best compression), lossless WebP, and a
// Deflate TIFF written field by field.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/bounded_output.h"
#include "core/imaging/source_image.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::imagetools {

// The parts of one palette PNG.
struct PalettePng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> icc;      // empty: no iCCP
  std::span<const std::uint8_t> palette;  // 3 bytes an entry
  std::span<const std::uint8_t> alpha;    // 1 byte an entry
  std::span<const std::uint8_t> data;     // the zlib stream of the rows
};

// Signature, IHDR, iCCP, PLTE, tRNS (only when an entry is translucent),
// one IDAT and IEND.
core::IoResult<void> compress_write_png_chunks(core::BufferedOutput& out, const PalettePng& png);

// `quality` (1..100) is used by JPEG only; `image.format` chooses the writer.
core::Result<std::vector<std::uint8_t>> run_compress(const core::SourceImage& image, std::uint8_t quality,
                                                     core::JobContext& job, const std::filesystem::path& path);

}  // namespace quorvanta::engines::imagetools
