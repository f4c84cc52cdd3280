// Writing the SHA-256 checksum file of `action.checksums`: the selection is
// expanded into the regular files below the destination folder, every file is
// hashed while making sure it does not change, one line per file goes into a
// staged output file, and a validator reads the staged file back and
// compares it with what was written.
//
// Runs on one pool worker; the cancellation flag is only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/output/engine_output.h"
#include "engines/actions/checksums/checksum_format.h"
#include "platform/files/route.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::actions {

inline constexpr std::size_t kChecksumFileLimit = 10000;

struct ChecksumSource {
  platform::EntryRoute route;
  platform::EntryMetadata metadata;
  std::filesystem::path display_path;
  std::string relative_name;  // UTF-8, "/" between components
  std::uint64_t size = 0;
};

struct ChecksumExpansion {
  std::vector<ChecksumSource> files;
  std::uint64_t skipped = 0;  // hidden entries and links left out
};

// The regular files below `base` that the selected paths name, in selection
// order and, within each selected path, by relative name.
core::Result<ChecksumExpansion> checksums_expand_selection(const std::vector<std::filesystem::path>& paths,
                                                           const std::filesystem::path& base,
                                                           const core::CancelFlag& cancel);

// The first selected path that a checksum file in `folder` cannot name (it
// names its files from its own folder, never above it): a path that is
// neither `folder` nor below it, both resolved through links as the
// expansion resolves them. None when every path can be named, or when a
// path or the folder cannot be resolved (the expansion then says why).
std::optional<std::filesystem::path> checksums_first_outside(const std::vector<std::filesystem::path>& paths,
                                                             const std::filesystem::path& folder);

// The job's checksum file, staged with its validator.
core::Result<core::EngineOutput> create_checksums(const core::PlannedJob& job, core::JobContext& context);

// Cancelled ("cancelled", operation "checksums") when the flag is set.
core::Result<void> checksums_check_cancelled(const core::CancelFlag& cancel, const std::filesystem::path& path);

}  // namespace quorvanta::engines::actions
