// Pinning media inputs: a path is opened once per MediaInput, after checking
// that it is a regular file reached without following a link and that the
// opened file is the one the path named; every later use gets a duplicate of
// that descriptor rewound to the start, so a file replaced while the job runs
// is never read halfway. Also the byte-bound checks of single files.
//
// Thread-safe: the media input lock is held for one whole open or inspection.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error/result.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "engines/media/container_walk_context.h"
#include "engines/media/media_input.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

// A duplicate of the path's pinned descriptor (read-only, close-on-exec,
// numbered 3 or above, at offset 0), pinning the path on first use. The
// caller owns and closes it.
core::Result<platform::UniqueFd> open_media_input(const MediaInput& input,
                                                  const std::filesystem::path& path,
                                                  std::uint64_t bound);

// open_media_input wrapped for a container walk.
core::Result<ContainerWalkContext> open_pinned_media_input(const MediaInput& input,
                                                           const std::filesystem::path& path,
                                                           const core::CancelFlag& cancel,
                                                           std::uint64_t bound);

// Checks the job's selected source against its intake record (parent folder
// and file identity) and leaves it pinned.
core::Result<void> pin_media_input(const MediaInput& input, const core::IntakeRecord& record);

// The descriptor's file is a regular file of at most `bound` bytes.
core::Result<void> inspect_opened_media_input(int descriptor, const std::filesystem::path& path,
                                              std::uint64_t bound);

// The same check by path, following links.
core::Result<void> inspect_media_file(const std::filesystem::path& path, std::uint64_t bound);

}  // namespace quorvanta::engines::media
