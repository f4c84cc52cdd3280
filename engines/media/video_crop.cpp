// The video crop: a rectangle of the upright picture on even pixel bounds,
// optionally scaled, re-encoded with H.264; the sound copied when the
// container takes it, else AAC padded to the picture's end. Also the audio
// and argument pieces the redaction's re-encode shares.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/media/decimal_text.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/header_probe.h"
#include "engines/media/media_error.h"
#include "engines/media/video_tools.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

// The sum in reencode_audio_args needs this width: an unsigned 64-bit duration plus a signed
// 64-bit start can leave the range of either type.
__extension__ typedef __int128 I128;

// Casting a double outside the target's range is undefined in C++, so both ends are settled before
// the cast. The negated test also catches NaN, which becomes 0 just as zero and negative values
// do.
std::uint32_t clamped_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

// Same guards as clamped_u32. The literal rounds to 2^64 as a double, so whatever passes the
// second test fits in 64 bits.
std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

// Empty both when the key is absent and when the value doesn't read as an integer, so
// crop_geometry treats the two alike.
std::optional<std::int64_t> int_param(const core::ParamMap& params, Sv key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  return value == nullptr ? std::nullopt : value->as_int();
}

// What verify_cropped_video holds the finished file to. run_video_crop fills it by position, so a
// change in field order must be made there too.
struct CropExpectations {
  std::uint64_t duration_us = 0;
  std::uint64_t tolerance_us = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool source_has_audio = false;
  std::uint64_t kept_short_us = 0;  // the source's own gap, kept with its copied sound
};

// Runs as the staged file's validator, after FFmpeg has finished. Each check returns its own
// error, and the sound is measured only once the picture has passed.
core::Result<void> verify_cropped_video(const VideoOutputCheck& check, const CropExpectations& expected,
                                        const std::filesystem::path& path) {
  const VerifiedVideo video = QV_TRY(verify_video_output(check, path, expected.source_has_audio));
  QV_TRY(check_video_duration(path, expected.duration_us, video.measurement.duration_us, expected.tolerance_us));
  // An attached picture, such as cover art, is also a video stream and must not be mistaken for
  // the cropped picture.
  const auto stream = std::ranges::find_if(video.header.streams, [](const MediaStream& s) {
    return s.kind == MediaStreamKind::Video && !s.attached_pic;
  });
  const auto invalid = [&](Sv detail) {
    return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, path, detail));
  };
  if (stream == video.header.streams.end()) return invalid("Missing output video");
  const auto size = QV_TRY(video_display_size(*stream, path));
  // The display size alone could hide stretched pixels, so the coded size must equal it as well:
  // the crop is written with square pixels and no rotation.
  const bool coded_matches = stream->width && stream->height && std::pair{*stream->width, *stream->height} == size;
  if (size != std::pair{expected.width, expected.height} || !coded_matches || stream->rotation != 0 ||
      stream->codec != "h264") {
    return invalid("Unexpected cropped video size, orientation or codec");
  }
  // The end of the sound is compared with the end of the picture. kept_short_us lets copied sound
  // stop as early as it did in the source; for re-encoded sound it is 0, because padding fills
  // that gap.
  if (expected.source_has_audio) {
    const auto audio =
        QV_TRY(measure_showinfo(check.input, path, check.profile->demuxer, check.output_bound, check.cancel, true));
    if (!audio) return invalid("Missing output audio");
    QV_TRY(check_audio_end_alignment(path, video.measurement, *audio, 0, expected.kept_short_us));
  }
  return {};
}

}  // namespace

// Turns the requested rectangle, given in pixels of the upright picture, into an even crop and an
// even output size. Bad selections come back as InvalidOptions, while sizes beyond the engine's
// bounds come back as a limit error.
core::Result<CropGeometry> crop_geometry(const core::ParamMap& params, std::uint32_t display_width,
                                         std::uint32_t display_height, std::uint32_t max_side,
                                         std::uint64_t allocation_budget, const std::filesystem::path& path) {
  const core::ParamValue* value = core::params_lookup(params, "rect");
  const std::optional<core::ParamRect> rect = value == nullptr ? std::nullopt : value->as_rect();
  if (!rect) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "A crop rect is required"));
  const double x = rect->x;
  const double y = rect->y;
  const double w = rect->width;
  const double h = rect->height;
  const double W = display_width;
  const double H = display_height;
  // The sums are tested too, since two finite doubles can add up to infinity.
  const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) &&
                      std::isfinite(x + w) && std::isfinite(y + h);
  // Edges that touch the frame are allowed. The comparisons are exact, so a selection even a
  // fraction of a pixel outside is refused.
  if (!finite || x < 0 || y < 0 || !(w > 0) || !(h > 0) || x + w > W || y + h > H) {
    return std::unexpected(
        video_tool_error(core::ErrorKind::InvalidOptions, path, "The crop selection must be inside the upright video frame"));
  }
  if (x == 0 && y == 0 && x + w == W && y + h == H) {
    return std::unexpected(
        video_tool_error(core::ErrorKind::InvalidOptions, path, "Nothing to crop: the selection covers the whole frame."));
  }
  CropGeometry g;
  // The start rounds up and the end rounds down to even pixels, so the crop never reaches outside
  // the selection. With x = 3 and w = 100, x0 is 4, x1 is 2 * floor(103 / 2) = 102, and cw is 98.
  // Even bounds suit yuv420p, where each 2 × 2 block of pixels shares its colour samples.
  g.x0 = clamped_u32(2 * std::ceil(x / 2));
  g.y0 = clamped_u32(2 * std::ceil(y / 2));
  const std::uint32_t x1 = clamped_u32(2 * std::floor((x + w) / 2));
  const std::uint32_t y1 = clamped_u32(2 * std::floor((y + h) / 2));
  // A narrow selection can round to an end before its start: x = 3 with w = 0.5 gives x0 = 4 and
  // x1 = 2. The test keeps the unsigned subtraction from wrapping to a huge width.
  g.cw = x1 > g.x0 ? x1 - g.x0 : 0;
  g.ch = y1 > g.y0 ? y1 - g.y0 : 0;
  if (g.cw < 16 || g.ch < 16) {
    return std::unexpected(
        video_tool_error(core::ErrorKind::InvalidOptions, path, "The crop must be at least 16 × 16 px after rounding"));
  }
  const std::optional<std::int64_t> width = int_param(params, "width");
  const std::optional<std::int64_t> height = int_param(params, "height");
  const double cw = g.cw;
  const double ch = g.ch;
  std::uint32_t out_w = g.cw;
  std::uint32_t out_h = g.ch;
  // With neither size given the crop keeps its own size; with both, they are used as they are,
  // even if that changes the proportions. A negative size clamps to 0 and is refused below.
  if (width) out_w = clamped_u32(static_cast<double>(*width));
  if (height) out_h = clamped_u32(static_cast<double>(*height));
  // One size alone derives the other from the crop's proportions. A 640 × 360 crop with width 333
  // gives round(333 * 360 / 640) = 187, and clearing the low bits then makes the output 332 × 186.
  if (width && !height) out_h = clamped_u32(std::round(static_cast<double>(*width) * ch / cw));
  if (height && !width) out_w = clamped_u32(std::round(static_cast<double>(*height) * cw / ch));
  g.ow = out_w & ~1U;
  g.oh = out_h & ~1U;
  if (g.ow == 0 || g.oh == 0) {
    return std::unexpected(
        video_tool_error(core::ErrorKind::InvalidOptions, path, "The output must be at least 2 × 2 px after rounding"));
  }
  // The product is taken in 64 bits so that two large 32-bit sides can't overflow it.
  if (g.ow > max_side || g.oh > max_side || std::uint64_t{g.ow} * g.oh > allocation_budget / 8) {
    return std::unexpected(media_limit_error(path, "crop output dimensions or frame allocation exceed bound"));
  }
  // Compares against the request and the sizes before their low bits were cleared, so
  // run_video_crop can tell the user when evening out changed something.
  g.rounded = x != g.x0 || y != g.y0 || w != g.cw || h != g.ch || (out_w & 1U) != 0 || (out_h & 1U) != 0;
  return g;
}

// Matches FFmpeg's own wording, case included. A text missing from this list makes
// probe_audio_copy return an error and stops the job, where a match falls back to AAC.
bool audio_copy_refused(Sv detail) {
  // The last is FFmpeg 5.1's answer for FLAC in MP4.
  for (const Sv text : {"codec not currently supported in container", "not supported in container",
                        "only supported in MP4", "is not implemented", "support is experimental"}) {
    if (detail.find(text) != Sv::npos) return true;
  }
  return false;
}

// Finds out by trying: one audio frame is copied into a scratch file with the real muxer. True
// means the copy works and false that the container refuses the codec; other failures,
// cancellation among them, are passed on as errors. The map has no "?", so the clip must have
// sound.
core::Result<bool> probe_audio_copy(const VideoClip& clip, const MediaInput& input, Sv muxer,
                                    const std::filesystem::path& probe_file, std::uint64_t output_bound,
                                    const core::CancelFlag& cancel) {
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, clip.path, clip.profile->demuxer, std::nullopt, "error"));
  append_args(args, {"-map", "0:a:0", "-c:a", "copy", "-frames:a", "1", "-map_metadata", "-1"});
  QV_TRY(video_output_tail_args(args, muxer, probe_file, output_bound));
  const MediaPathBound paths[] = {{clip.path, input.limits.input_byte_bound}, {probe_file, output_bound}};
  const auto copied = run_ffmpeg_media(input, args, paths, cancel);
  if (copied) return true;
  if (copied.error().kind == core::ErrorKind::EncodeFailed && audio_copy_refused(copied.error().detail)) return false;
  return std::unexpected(copied.error());
}

// Builds the sound's codec arguments and the output's end time. The copy flag counts only in the
// second case, because moving the sound needs a filter and filters can't run on copied packets.
std::vector<std::string> reencode_audio_args(std::uint64_t duration_us, std::int64_t first_pts_us, bool copy,
                                             bool picture_from_zero) {
  if (picture_from_zero && first_pts_us != 0) {
    // The picture was moved to start at zero: the sound moves with it, and
    // what lay before the picture (a container's kept priming) goes.
    const std::string end = format_seconds(static_cast<double>(duration_us) / 1000000.0);
    const double shift = static_cast<double>(first_pts_us) / 1000000.0;
    // The order matters: shift, cut what now lies before zero, pad, then cut at the end. apad
    // alone never stops, so the last atrim bounds it. With a start of 500000 and a duration of
    // 2000000, the sound moves 0.5 s earlier and ends at 2 s.
    return {"-c:a", "aac", "-b:a", "160k", "-af",
            fmt::format("asetpts=PTS-{}/TB,atrim=start=0,apad,atrim=end={}", shortest_decimal(shift), end), "-t", end};
  }
  // Here timestamps stay as they were, so the end is the picture's start plus its duration: 40000
  // and 10000000 end at 10.04 s. A negative start brings the end forward, and the result is held
  // between 0 and UINT64_MAX.
  const I128 sum = static_cast<I128>(duration_us) + first_pts_us;
  const std::uint64_t end_us = sum <= 0 ? 0 : sum > static_cast<I128>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(sum);
  const std::string end = format_seconds(static_cast<double>(end_us) / 1000000.0);
  std::vector<std::string> args;
  if (copy) {
    args = {"-c:a", "copy"};
  } else {
    args = {"-c:a", "aac", "-b:a", "160k", "-af", "apad,atrim=end=" + end};
  }
  args.insert(args.end(), {"-t", end});
  return args;
}

// The graph must name its final output "[v<n>]", for example "[v3]" when n is 3, or the map finds
// nothing. The list stops before the video encoder, the sound and the output, so it isn't a
// complete command yet.
core::Result<ArgumentList> redaction_reencode_args(const VideoClip& clip, Sv graph, std::uint64_t n,
                                                   const MediaInput& input, Sv time_base) {
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, clip.path, clip.profile->demuxer, std::nullopt, "error"));
  const std::string label = fmt::format("[v{}]", n);
  // The "?" lets a clip without sound through. Passthrough keeps each frame's own timestamp
  // instead of repeating or dropping frames to reach a steady rate.
  append_args(args, {"-filter_complex_threads", "1", "-filter_complex", graph, "-map", label, "-map", "0:a:0?", "-sn", "-dn",
                "-map_metadata", "-1", "-map_metadata:s", "-1", "-map_chapters", "-1", "-metadata:s:v:0", "rotate=0",
                "-fps_mode:v", "passthrough", "-enc_time_base:v", time_base, "-colorspace:v", "smpte170m",
                "-color_range:v", "tv", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"});
  return args;
}

// The codec is checked again after the choice, since verify_cropped_video accepts nothing but
// H.264.
core::Result<EncoderProfile> require_h264_encoder(const MediaEngineState& engine, const std::filesystem::path& path) {
  const std::optional<EncoderProfile> choice =
      QV_TRY(choose_video_encoder(engine.choices, engine.ffmpeg->capabilities, kH264Candidates));
  if (!choice || choice->media_kind == kNoEncoder || choice->codec != "h264") {
    return std::unexpected(
        video_tool_error(core::ErrorKind::UnsupportedConversion, path, "Your FFmpeg can't encode H.264 on this computer."));
  }
  return *choice;
}

// Completes and runs the command. On entry args must already hold the input, the maps and the
// video encoder; the sound, the container flags and the output are appended here in that order.
// The result tells the caller's validator what sound to expect.
core::Result<ReencodedSound> finish_video_reencode(const VideoClip& clip, const MediaInput& input, ArgumentList& args,
                                                   Sv muxer, Sv format, const std::filesystem::path& output,
                                                   bool picture_from_zero, core::JobContext& context) {
  const std::uint64_t bound = context.engine_limits.max_output_bytes;
  ReencodedSound sound;
  sound.has_audio = clip_has_audio(clip);
  if (sound.has_audio) {
    bool copy = false;
    // When the picture is moved to zero the sound must be filtered, so a copy is ruled out and the
    // probe is skipped.
    if (!picture_from_zero || clip.first_pts_us == 0) {
      core::StagedFile probe = QV_TRY(core::stage_output_file(context, format));
      // Our handle is closed before FFmpeg opens the same path for writing.
      probe.file.close_handle();
      copy = QV_TRY(probe_audio_copy(clip, input, muxer, probe.file.path(), bound, context.cancel));
    }
    append_args(args, reencode_audio_args(clip.duration_us, clip.first_pts_us, copy, picture_from_zero));
    const std::uint64_t short_us = QV_TRY(sound_ends_early_by(clip, input, context.cancel));
    note_sound_ends_early(context, short_us, !copy);
    // Only copied sound keeps the source's gap; re-encoded sound is padded, so the value stays 0.
    if (copy) sound.kept_short_us = short_us;
  }
  const Sv extension = clip.profile->extension;
  // Moves the index to the front of the file, so that playback can begin before the whole file has
  // been read.
  if (extension == "mp4" || extension == "mov") append_args(args, {"-movflags", "+faststart"});
  QV_TRY(video_output_tail_args(args, muxer, output, bound));
  const MediaPathBound paths[] = {{clip.path, input.limits.input_byte_bound}, {output, bound}};
  QV_TRY(run_video_job(input, args, paths, clip.duration_us, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  return sound;
}

void note_dropped_subtitles(const VideoClip& clip, core::JobContext& context) {
  if (std::ranges::any_of(clip.header.streams, [](const MediaStream& s) { return s.kind == MediaStreamKind::Subtitle; })) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::MetadataDropped, "Subtitles were not kept"});
  }
}

core::Result<core::EngineOutput> run_video_crop(const MediaEngineState& engine, const VideoClip& clip,
                                                const core::PlannedJob& job, MediaInput input,
                                                core::JobContext& context) {
  const std::filesystem::path& path = clip.path;
  // Done before anything is staged, so a bad selection fails without creating an output file.
  const CropGeometry g = QV_TRY(crop_geometry(job.params, clip.display_width, clip.display_height,
                                              input.limits.max_picture_side, input.limits.allocation_budget, path));
  const core::FfmpegCapabilities& caps = engine.ffmpeg->capabilities;
  const EncoderProfile choice = QV_TRY(require_h264_encoder(engine, path));
  const Sv extension = clip.profile->extension;
  const auto format = core::canonical_format_id(extension);
  if (!format) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "Unknown video format"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  staged.file.close_handle();
  const auto muxer = pick_output_muxer(caps, *clip.profile);
  if (!muxer) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "Missing output muxer"));
  const core::EngineLimits& bounds = context.engine_limits;

  // FFmpeg turns the picture upright by default; the filter then works on
  // the size the viewer sees.
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, clip.profile->demuxer, std::nullopt, "error"));
  // The capital V skips attached pictures. The first scale brings the frame to its display size
  // with square pixels, because the crop offsets are counted in those pixels; only after the crop
  // is the picture scaled to the output size.
  append_args(args, {"-map", "0:V:0", "-map", "0:a:0?", "-sn", "-dn", "-map_metadata", "-1", "-map_metadata:s", "-1",
                "-map_chapters", "-1", "-metadata:s:v:0", "rotate=0", "-vf",
                fmt::format("scale={}:{},setsar=1,format=yuv420p,crop={}:{}:{}:{},scale={}:{},setsar=1,format=yuv420p",
                            clip.display_width, clip.display_height, g.cw, g.ch, g.x0, g.y0, g.ow, g.oh),
                "-fps_mode:v", "passthrough", "-c:v", choice.name});
  append_args(args, build_video_encoder_args(choice, g.ow, g.oh, clip.frame_rate));
  // False because this path leaves the picture's start time alone, which also lets sound be copied
  // when the clip doesn't start at zero.
  const ReencodedSound sound =
      QV_TRY(finish_video_reencode(clip, input, args, *muxer, format->as_str(), staged.file.path(), false, context));

  if (g.rounded) {
    context.job_notes.push_back(core::ReportNote{
        core::ReportNoteCode::Other, fmt::format("Rounded to {} × {} px for the video encoder", g.ow, g.oh)});
  }
  note_dropped_subtitles(clip, context);
  context.job_notes.push_back(
      core::ReportNote{core::ReportNoteCode::LossyConversion, video_reencode_note(choice, extension)});
  // The duration may differ by one frame, rounded up: at 30 frames per second that is 33334
  // microseconds.
  const CropExpectations expected{clip.duration_us, saturating_u64(std::ceil(1000000.0 / clip.frame_rate)), g.ow, g.oh,
                                  sound.has_audio, sound.kept_short_us};
  // The input is moved into the validator, so nothing after this may use it; the FFmpeg runs above
  // need it intact.
  staged.validator = new_video_validator<CropExpectations>(
      VideoOutputCheck{std::move(input), clip.profile, context.cancel, bounds.max_output_bytes, clip.path}, expected,
      verify_cropped_video);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
