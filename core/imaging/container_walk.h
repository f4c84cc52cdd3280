// Walks of TIFF directories and PNG chunks before decoding: the TIFF page
// count and ICC profile, and whether EXIF or XMP metadata is present. Both
// read headers and small fields only, within the job's entry and allocation
// budgets, and leave the source rewound to offset 0.
//
// Thread-safety: one walk per source, on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error/result.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/source_decoders.h"
#include "core/job/job_context.h"

namespace quorvanta::core {

struct TiffWalk {
  IccBytes icc;                   // from the first directory only
  std::uint64_t ignored_pages = 0;  // directories after the first
  bool metadata_found = false;    // tag 700 (XMP) or 34665 (EXIF)
};

Result<TiffWalk> inspect_tiff_directories(BufferedSource& source, JobContext& job,
                                          const std::filesystem::path& path);

// True for an eXIf chunk or an iTXt chunk with the XMP keyword.
Result<bool> inspect_png_metadata(BufferedSource& source, const std::filesystem::path& path);

}  // namespace quorvanta::core
