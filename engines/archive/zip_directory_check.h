// The check of a ZIP archive's directory before extraction: the end records
// and every central header are read and validated against the job's budget
// (entry count, index memory, member names, declared expansion, the job's
// deadline), and the declared unpacked total is summed for the up-front
// free-space check. No member data is read.
//
// One pass on the calling thread; nothing is kept but the summary.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/detect/detection_file.h"
#include "core/error/result.h"
#include "engines/archive/archive_budget.h"

namespace quorvanta::engines::archive {

struct ZipDirectorySummary {
  std::uint64_t entry_count = 0;
  std::uint64_t directory_offset = 0;
  std::uint64_t archive_size = 0;
  std::uint64_t declared_unpacked_total = 0;  // saturating sum

  bool operator==(const ZipDirectorySummary&) const = default;
};

// The size of an open archive from its metadata (statx, fstat where the
// kernel has none).
core::Result<std::uint64_t> archive_file_size(int fd, const std::filesystem::path& display_path);

// Checks the directory of the archive open on `fd`. Leaves the file position
// anywhere; callers seek before reading again.
core::Result<ZipDirectorySummary> read_zip_directory(int fd,
                                                     const std::filesystem::path& display_path,
                                                     const ArchiveBudget& budget);

// The same check over any seekable file of `archive_size` bytes.
core::Result<ZipDirectorySummary> read_zip_directory(core::DetectionFile& file,
                                                     std::uint64_t archive_size,
                                                     const std::filesystem::path& display_path,
                                                     const ArchiveBudget& budget);

}  // namespace quorvanta::engines::archive
