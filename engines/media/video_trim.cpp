// The video trim: a fast seek to ten seconds before the start, then a
// frame-accurate cut re-encoded to H.264, the sound cut to the same span and
// padded to its length.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/media/decimal_text.h"
#include "engines/media/header_probe.h"
#include "engines/media/media_error.h"
#include "engines/media/trim_range.h"
#include "engines/media/video_tools.h"

namespace quorvanta::engines::media {

// The range, encoder, format, source size and muxer are settled before ffmpeg starts, and a
// failure in one of them ends the job there. A single ffmpeg run then writes the staged file. The
// report notes are added after that run, so a failed run leaves none of them.
core::Result<core::EngineOutput> run_video_trim(const MediaEngineState& engine, const VideoClip& clip,
                                                const core::PlannedJob& job, MediaInput input,
                                                core::JobContext& context) {
  const std::filesystem::path& path = clip.path;
  const auto [start, end] =
      QV_TRY(validate_trim_range(job.params, clip.duration_us, "video", path, 1.0 / clip.frame_rate));
  const core::FfmpegCapabilities& caps = engine.ffmpeg->capabilities;
  const EncoderProfile choice = QV_TRY(require_h264_encoder(engine, path));
  const auto format = core::canonical_format_id(clip.profile->extension);
  if (!format) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "Unknown video format"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  // ffmpeg gets the staged file by its path and writes it itself, so the handle opened here is
  // given up first.
  staged.file.close_handle();

  // A start of 42.5 s gives a seek to 32.5 and an offset of 10; a start of 4 s gives a seek to 0
  // and an offset of 4, since the seek stops at zero.
  const double seek = std::max(start - 10, 0.0);
  const double offset = start - seek;
  const double length = end - start;
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, clip.profile->demuxer, seek, "error"));
  // Both options go to the front because ffmpeg applies an input option to the input named after
  // it. With accurate seeking off, frames ahead of the seek point still come through, and the
  // filters make the exact cut.
  args.insert(args.begin(), core::text_arg("-noaccurate_seek"));
  args.insert(args.begin(), core::text_arg("-noautorotate"));
  const std::string o = shortest_decimal(offset);
  const std::string l = shortest_decimal(length);
  // With an offset of 10, a frame at 10.04 s moves to 0.04 s; fps then lays out frames from zero
  // and trim ends them at the length. The `?` lets a clip without sound through.
  append_args(args, {"-map", "0:V:0", "-map", "0:a?", "-map_chapters", "-1", "-vf",
                fmt::format("settb=1/1000000,setpts=PTS-{}*1000000,fps=fps={}:start_time=0:round=up,trim=duration={},"
                            "setpts=PTS-STARTPTS,format=yuv420p",
                            o, shortest_decimal(clip.frame_rate), l),
                "-t", l});
  const bool has_audio = clip_has_audio(clip);
  if (has_audio) {
    // apad adds silence without end, so the second atrim has to close it. With offset 10 and
    // length 5, sound that stops at 13 s gives 3 s of sound and 2 s of silence.
    append_args(args, {"-af", fmt::format("atrim=start={}:end={},asetpts=PTS-STARTPTS,apad,atrim=duration={}", o,
                                     shortest_decimal(offset + length), l)});
  }
  const MediaStream* stream = first_stream(clip.header, MediaStreamKind::Video);
  if (stream == nullptr || !stream->width || !stream->height) {
    return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "Missing source dimensions"));
  }
  append_args(args, {"-fps_mode:v", "passthrough"});
  for (const std::string& arg : video_encode_args(choice, *stream->width, *stream->height, std::nullopt, clip.frame_rate)) {
    append_args(args, {arg});
  }
  const auto muxer = pick_output_muxer(caps, *clip.profile);
  if (!muxer) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "Missing output muxer"));
  const core::EngineLimits& bounds = context.engine_limits;
  QV_TRY(video_output_tail_args(args, *muxer, staged.file.path(), bounds.max_output_bytes));
  // The limit is tested before the cast, because converting a double beyond the integer's range is
  // undefined.
  const double us = std::round(length * 1000000.0);
  const std::uint64_t expected_us = us >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(us);
  const MediaPathBound paths[] = {{path, input.limits.input_byte_bound}, {staged.file.path(), bounds.max_output_bytes}};
  QV_TRY(run_video_job(input, args, paths, expected_us, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));

  context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, trim_kept_note(start, end)});
  if (has_audio) {
    // A sound that stops before the picture is padded with silence where the
    // kept span runs past its end.
    const std::uint64_t short_us = QV_TRY(sound_ends_early_by(clip, input, context.cancel));
    // In a 60 s clip whose sound ends 5 s early, sound_end is 55. Keeping 50 to 58 notes a gap of
    // 3 s; keeping 56 to 58 notes 2 s, as the gap cannot begin before the cut.
    const double sound_end = (static_cast<double>(clip.duration_us) - static_cast<double>(short_us)) / 1000000.0;
    if (short_us != 0 && end > sound_end) {
      const double gap = end - std::max(start, sound_end);
      note_sound_ends_early(context, static_cast<std::uint64_t>(std::llround(gap * 1000000.0)), true);
    }
  }
  note_dropped_subtitles(clip, context);
  context.job_notes.push_back(
      core::ReportNote{core::ReportNoteCode::LossyConversion, video_reencode_note(choice, clip.profile->extension)});

  // The length may differ by one frame, rounded up to whole microseconds: 33,334 at 30 frames per
  // second.
  const double frame = std::ceil(1000000.0 / clip.frame_rate);
  const TrimExpectations expected{
      .expected_duration_us = expected_us,
      .tolerance_us = frame >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(frame),
      .source_has_audio = has_audio};
  staged.validator = new_trimmed_video_validator(
      VideoOutputCheck{clone_media_input(input), clip.profile, context.cancel, bounds.max_output_bytes, clip.path}, expected);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
