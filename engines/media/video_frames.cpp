// Frame extraction: one short FFmpeg run per time, each seeking in the source
// and writing one PNG at the display size with square pixels into the staged
// folder.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "core/output/staging.h"
#include "engines/media/video_tools.h"
#include "platform/files/syscalls.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::media {

// Resolves the requested times first, then handles them one by one. Each pass picks a free
// numbered name, registers it with the PNG size it must have, creates the empty file and lets
// FFmpeg fill it. The order matters: name picking looks at what exists in the staged folder, so a
// frame's file must exist before the next name is chosen. A failing step ends the job with its
// error, and the staged folder is handed over after the last frame.
core::Result<core::EngineOutput> run_extract_frames(const VideoClip& clip, const core::PlannedJob& job,
                                                    const MediaInput& input, core::JobContext& context) {
  const std::filesystem::path& path = clip.path;
  const core::EngineLimits& bounds = context.engine_limits;
  const double D = static_cast<double>(clip.duration_us) / 1000000.0;
  const std::vector<double> times =
      QV_TRY(resolve_video_times(job.params, VideoTimesMode::Frames, bounds.max_output_entries, path, D));
  core::StagedOutputs outputs = QV_TRY(core::stage_output_directory(context));
  // Never past the last frame: a seek beyond it decodes nothing.
  double last = D - 1 / clip.frame_rate;
  // A clip no longer than one frame leaves only time 0. At 25 fps, 10 s gives a last seek of 9.96
  // s.
  if (last <= 0) last = 0;
  const double start = static_cast<double>(clip.first_pts_us) / 1000000.0;
  const unsigned mode = core::inherited_output_mode(job.inputs, core::InheritedFor::File);
  const std::size_t n = times.size();
  for (std::size_t k = 1; k <= n; ++k) {
    const double t = times[k - 1];
    QV_TRY(core::check_job_deadline(context));
    core::job_report_fraction(context, core::JobStage::Encode, 0.5F);
    const std::string name = QV_TRY(numbered_output_name(outputs.root(), job.collision_style, "frame", k, "png"));
    const core::BuiltInValidator expected{true, clip.display_width, clip.display_height};
    const std::filesystem::path frame = QV_TRY(core::validate_staged_manifest(outputs, name, "png", expected));
    // O_EXCL refuses an existing file, and the descriptor closes with this if statement, before
    // FFmpeg opens the path.
    if (platform::UniqueFd created(platform::syscalls().openat(
            AT_FDCWD, frame.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        created.get() < 0) {
      return std::unexpected(core::error_from_io("stage video frame", frame, core::IoError::from_errno(errno), true));
    }
    // Times count from the clip's start, so the first timestamp is added after clamping.
    const double seek = (std::isnan(last) ? t : std::min(t, last)) + start;
    ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, clip.profile->demuxer, seek, "error"));
    append_args(args, {"-map", "0:V:0", "-frames:v", "1", "-vf",
                  fmt::format("scale={}:{},setsar=1", clip.display_width, clip.display_height), "-c:v", "png",
                  "-update", "1"});
    QV_TRY(video_output_tail_args(args, "image2", frame, bounds.max_output_bytes));
    const MediaPathBound paths[] = {{path, input.limits.input_byte_bound}, {frame, bounds.max_output_bytes}};
    QV_TRY(run_video_job(input, args, paths, clip.duration_us, context));
    // Runs from just above 0.50 to 0.79: frame 5 of 10 reports 0.645.
    const float f = 0.50F + 0.29F * static_cast<float>(k) / static_cast<float>(n);
    if (std::isfinite(f)) core::job_report_fraction(context, core::JobStage::Encode, std::min(f, 0.94F));
  }
  return core::StagedFilesOutput{std::move(outputs)};
}

}  // namespace quorvanta::engines::media
