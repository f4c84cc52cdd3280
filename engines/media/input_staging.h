// Staging the inputs of a run with several "-i": each listed input is copied
// from its pinned descriptor into a private folder in the system temporary
// folder (".quorvanta-media-XXXXXX/input-N"), and the arguments are rewritten
// to name the copies, so FFmpeg never opens the user's files by path.
//
// Runs on the caller's thread; the folder is removed with its contents when
// the StagedInputs are dropped (after the run), and on any failure here.
#pragma once

#include <optional>
#include <span>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/output/staging.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/media_input.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

inline constexpr std::string_view kMediaStagingPrefix = ".quorvanta-media-";

struct StagedInputs {
  core::PrivateTempFolder folder;
  ArgumentList arguments;
};

// Nothing when the arguments hold at most one "-i". An "-i" whose URL names
// no listed path fails "unrecognized media input" before anything is copied;
// the input's private staged file is read where it lies.
core::Result<std::optional<StagedInputs>> stage_media_inputs(const MediaInput& input,
                                                             const ArgumentList& arguments,
                                                             std::span<const MediaPathBound> paths,
                                                             const core::CancelFlag& cancel);

}  // namespace quorvanta::engines::media
