// run_ffmpeg_media: the one road by which media jobs run FFmpeg to the end.
//
// It inspects the run's paths, serialises the run on the MediaInput's
// invocation lock, feeds a single file input through its pinned descriptor
// or stages several inputs privately, starts FFmpeg with only LC_ALL=C in
// its environment under the job deadline, watches the paths while it runs,
// keeps bounded tails of its output, inspects the paths again and turns any
// failure into a classified Error. The child is always reaped, and every
// thread it started joined, before the call returns.
//
// The line action runs on the calling thread with each line (ended by CR or
// LF) of either stream: stream 0 standard output, 1 standard error.
#pragma once

#include <span>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/subprocess/capture_runner.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/media_input.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

// `paths` lists the file the run's single "-i" reads first (media_run_paths),
// then its outputs; a run may list none (its errors then name FFmpeg).
core::Result<core::CapturedOutput> run_ffmpeg_media(const MediaInput& input,
                                                    const ArgumentList& arguments,
                                                    std::span<const MediaPathBound> paths,
                                                    const core::CancelFlag& cancel,
                                                    const core::LineHandler& on_line);

// The same without a line action.
core::Result<core::CapturedOutput> run_ffmpeg_media(const MediaInput& input,
                                                    const ArgumentList& arguments,
                                                    std::span<const MediaPathBound> paths,
                                                    const core::CancelFlag& cancel);

}  // namespace quorvanta::engines::media
