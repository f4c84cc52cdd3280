// The limits watcher of one FFmpeg run: a "quorvanta-media-limits" thread
// that re-inspects the run's paths every 5 ms and sets the run's stop flag
// as soon as a path breaks its bound, the job is cancelled or the job
// deadline passes.
//
// The watcher shares only the stop flag (set by compare-and-set) and the
// MediaInput (whose media input lock it takes for each inspection) with the
// run; it is joined before run_with_limits_watcher returns.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "engines/media/ffmpeg_output.h"
#include "engines/media/media_input.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

struct WatchedRun {
  RunOutcome outcome;
  core::Result<void> watcher;  // the first bound the watcher found broken
};

// Starts the watcher, runs `run` on the calling thread, stops and joins the
// watcher. An Error when the watcher cannot start or ends abnormally.
core::Result<WatchedRun> run_with_limits_watcher(const MediaInput& input,
                                                 std::span<const MediaPathBound> paths,
                                                 const core::CancelFlag& job_cancel,
                                                 const core::CancelFlag& run_stop,
                                                 const std::function<RunOutcome()>& run);

}  // namespace quorvanta::engines::media
