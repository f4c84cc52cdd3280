// Feeding a run's single input from its pinned descriptor: the descriptor
// becomes FFmpeg's standard input and the "-i" URL names it, so FFmpeg never
// opens the user's path itself.
//
// With FFmpeg 6.0 and later (the "fd" protocol) the URL is "fd:"; FFmpeg 5.1
// has no such protocol and reads "file:/proc/self/fd/0", a link that reopens
// the pinned inode itself (seekable, so an MP4 with its index at the end
// works; a file that replaced the path is never read).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error/result.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/media_input.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

struct PreparedInput {
  ArgumentList arguments;  // the "-i" URL and the protocol whitelists rewritten
  platform::UniqueFd standard_input;
};

// Nothing when the run has not exactly one "-i", or when its one input is a
// generated "-f lavfi" graph; the rewritten arguments with the opened input
// otherwise. An "-i" that does not name `path` (an empty path names nothing)
// is refused: "input arguments do not match the inspected media file".
core::Result<std::optional<PreparedInput>> prepare_opened_input(const MediaInput& input,
                                                                const ArgumentList& arguments,
                                                                const std::filesystem::path& path,
                                                                std::uint64_t bound);

}  // namespace quorvanta::engines::media
