// ContainerWalkContext: what a container header walker reads through: a
// descriptor of the pinned input, the job deadline and cancellation, and the
// job's entry and depth bounds. Owned by one walk on one thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/job/cancel_flag.h"
#include "engines/media/media_input.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

struct ContainerWalkContext {
  platform::UniqueFd descriptor;  // at offset 0 when handed over
  MediaDeadline deadline;
  std::filesystem::path path;
  core::CancelFlag cancel;
  std::uint64_t max_entries = 0;
  std::uint64_t max_depth = 0;
};

}  // namespace quorvanta::engines::media
