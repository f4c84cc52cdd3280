// The duplicate scan driver: enumerates a selection of files and folders
// (identity-checked routes, no link followed), runs the exact finder and then
// the look-alike finder, and builds the one result that the duplicates window
// and the command line present. Runs on the caller's thread.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "duplicates/duplicate_types.h"

namespace quorvanta::duplicates {

inline constexpr std::uint64_t kMaxPhotos = 50000;
inline constexpr std::size_t kMaxFolderEntries = 1000000;

struct EnumeratedScan {
  std::vector<DuplicateCandidate> candidates;  // by path
  DuplicateScanResult partial;                 // skipped files and counters
};

DuplicatesResult<EnumeratedScan> scan_duplicates(std::span<const std::filesystem::path> paths,
                                                 const DuplicateScanOptions& options,
                                                 const DuplicateScanLimits& limits,
                                                 const DuplicatesProgressCallback& on_progress,
                                                 const core::CancelFlag& cancel);

DuplicatesResult<DuplicateScanResult> duplicates_scan_worker(std::span<const std::filesystem::path> paths,
                                                             const DuplicateScanOptions& options,
                                                             const DuplicateScanLimits& limits,
                                                             const DuplicatesProgressCallback& on_progress,
                                                             const core::CancelFlag& cancel);

// Whether the format id is one of the nine photo formats a scan takes in.
bool duplicates_is_photo_format(std::string_view format);

}  // namespace quorvanta::duplicates
