/*
 * Builds the context that media jobs hand to FFmpeg. The limits and a steady-clock deadline come
 * from the job, media_input_new creates the shared table and lock, and a clone takes over both
 * pointers. An override takes its context by value, so the caller passes one in and keeps the
 * returned one.
 */
#include "engines/media/media_input.h"

#include <utility>

namespace quorvanta::engines::media {

MediaLimits media_limits_of(const core::JobContext& context) {
  MediaLimits limits;
  limits.allocation_budget = context.intake_limits.max_decode_alloc_bytes;
  limits.input_byte_bound = context.intake_limits.max_stream_input_bytes;
  limits.max_entries = context.engine_limits.max_output_entries;
  limits.max_depth = context.engine_limits.max_output_depth;
  limits.max_picture_side = context.intake_limits.max_image_side;
  return limits;
}

MediaDeadline media_deadline_of(const core::JobContext& context) {
  return std::chrono::steady_clock::now() + core::job_time_remaining(context);
}

MediaInput media_input_new(const std::filesystem::path& ffmpeg_path, MediaDeadline deadline,
                           const MediaLimits& limits) {
  MediaInput input;
  input.ffmpeg = ffmpeg_path;
  input.deadline = deadline;
  input.limits = limits;
  input.table = std::make_shared<PinnedInputTable>();
  input.invocation_lock = std::make_shared<MediaLock>("media invocation lock failed");
  return input;
}

MediaInput clone_media_input(const MediaInput& input) {
  // The pinned source and the staged file are not carried over, so a clone starts without them and
  // a caller that needs a size override sets it on the clone.
  MediaInput clone;
  clone.ffmpeg = input.ffmpeg;
  clone.deadline = input.deadline;
  clone.limits = input.limits;
  clone.fd_protocol = input.fd_protocol;
  clone.table = input.table;
  clone.invocation_lock = input.invocation_lock;
  return clone;
}

MediaInput media_input_set_override(MediaInput input, const std::filesystem::path& path,
                                    std::optional<std::uint64_t> pinned_size) {
  if (pinned_size) {
    input.pinned_source = PinnedSource{path, *pinned_size};
  } else {
    input.pinned_source.reset();
  }
  return input;
}

}  // namespace quorvanta::engines::media
