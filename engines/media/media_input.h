// MediaInput: the per-job context of every FFmpeg run and container walk of a
// media job: the FFmpeg executable, the job deadline and budgets, the
// optional pinned source and private staged file, and the two shared parts,
// the pinned-input table and the invocation lock.
//
// A MediaInput belongs to one job. Its clones share the pinned-input table
// (guarded by the media input lock) and the invocation lock, so they may be
// used on several threads; the pinned descriptors close with the last clone.
// The other fields are plain values copied by each clone.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/job/job_context.h"
#include "engines/media/media_lock.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

using MediaDeadline = std::chrono::steady_clock::time_point;

// The budgets a media job takes from its limits.
struct MediaLimits {
  std::uint64_t allocation_budget = 0;  // bytes; FFmpeg's -max_alloc
  std::uint64_t input_byte_bound = 0;   // the largest input file that is pinned
  std::uint64_t max_entries = 0;        // output folders and container walks
  std::uint64_t max_depth = 0;          // container walks
  std::uint32_t max_picture_side = 0;   // pixels; FFmpeg's pixel limit derives from it
};

// A media job's budgets: the stream input bound, the decode allocation
// budget and image side of its intake limits, the entry and depth bounds of
// its engine limits.
MediaLimits media_limits_of(const core::JobContext& context);

// The job's deadline on the monotonic clock: now plus the time it has left.
MediaDeadline media_deadline_of(const core::JobContext& context);

// The table of pinned inputs: path bytes to one open read-only descriptor.
struct PinnedInputTable {
  MediaLock lock{"media input lock failed"};
  std::map<std::string, platform::UniqueFd> descriptors;
};

struct PinnedSource {
  std::filesystem::path path;
  std::uint64_t size = 0;  // FFmpeg reads the path only up to here
};

struct MediaInput {
  std::filesystem::path ffmpeg;  // absolute
  std::optional<PinnedSource> pinned_source;
  std::optional<std::filesystem::path> staged_file;  // written by the engine itself
  MediaDeadline deadline;
  MediaLimits limits;
  // FFmpeg has the "fd" input protocol (6.0 and later): the pinned descriptor
  // is named "fd:" instead of "file:/proc/self/fd/0".
  bool fd_protocol = false;
  std::shared_ptr<PinnedInputTable> table;
  std::shared_ptr<MediaLock> invocation_lock;
};

MediaInput media_input_new(const std::filesystem::path& ffmpeg_path, MediaDeadline deadline,
                           const MediaLimits& limits);

// A new context with the same executable, deadline and budgets, sharing the
// table and the invocation lock.
MediaInput clone_media_input(const MediaInput& input);

// With a size, FFmpeg reads `path` only up to that many bytes in every later
// run; without one, the pinned source is cleared.
MediaInput media_input_set_override(MediaInput input, const std::filesystem::path& path,
                                    std::optional<std::uint64_t> pinned_size);

}  // namespace quorvanta::engines::media
