// The index of an archive before extraction: the ZIP directory check, the
// check of a 7Z start header and encoded index, and the declared unpacked
// total of both for the up-front free-space check.
//
// One pass on the calling thread; nothing is kept but the answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/detection_file.h"
#include "core/error/result.h"
#include "engines/archive/archive_budget.h"
#include "engines/archive/zip_directory_check.h"

namespace quorvanta::engines::archive {

// One entry as the 7Z reader lists it.
struct SevenZipListedEntry {
  std::string name;
  bool is_directory = false;
  std::uint64_t size = 0;
};

// The 7Z reader's listing of an archive (no password, no member data). It
// reads the file through a buffered source that feeds the pass's encoded
// counter and keeps its seeks within the encoded seek bound.
class SevenZipLister {
 public:
  virtual ~SevenZipLister() = default;
  virtual core::Result<std::vector<SevenZipListedEntry>> list(
      int fd, const std::filesystem::path& display_path, const ArchiveBudget& budget) const = 0;
};

// Reads the 32-byte signature header, bounds the next-header position and
// size, and has decode_7z_index check the index bytes. On success the file
// is at offset 0 again.
core::Result<void> check_7z_start_header(int fd, const std::filesystem::path& display_path,
                                         const ArchiveBudget& budget);

// The same check over any seekable file of `archive_size` bytes.
core::Result<void> check_7z_start_header(core::DetectionFile& file, std::uint64_t archive_size,
                                         const std::filesystem::path& display_path,
                                         const ArchiveBudget& budget);

// The declared unpacked total by the canonical format id: "zip" and "7z"
// are checked and summed; any other format reads nothing and gives none.
// On success the file is at offset 0 again. With `zip_directory`, a ZIP's
// directory summary is kept there for the member pass of the same open file.
core::Result<std::optional<std::uint64_t>> index_archive(
    int fd, std::string_view format_id, const std::filesystem::path& display_path,
    const ArchiveBudget& budget, const SevenZipLister& seven_zip,
    std::optional<ZipDirectorySummary>* zip_directory = nullptr);

}  // namespace quorvanta::engines::archive
