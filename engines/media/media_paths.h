// The paths an FFmpeg run may touch, each with its byte bound, and their
// inspection before, during and after the run.
//
// inspect_media_path takes the media input lock for one inspection; safe on
// any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error/result.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

struct MediaPathBound {
  std::filesystem::path path;
  std::uint64_t bound = 0;

  bool operator==(const MediaPathBound&) const = default;
};

// A run's path list: the file its single "-i" reads first, with its bound,
// then the outputs. Every run that reads a file lists it so: the first entry
// is what the pinned input is checked against.
std::vector<MediaPathBound> media_run_paths(const std::filesystem::path& input_path,
                                            std::uint64_t input_bound,
                                            std::span<const MediaPathBound> outputs);

// A pinned path: its descriptor within the bound. A folder: only regular
// files, at most the input's entry bound of them, their sizes summed within
// the bound. Anything else: a regular file within the bound.
core::Result<void> inspect_media_path(const MediaInput& input, const std::filesystem::path& path,
                                      std::uint64_t bound);

}  // namespace quorvanta::engines::media
