// run_video_tool: the shared checks, the measuring of every clip, and the
// single-output pipeline of compress, change speed, join and remove audio.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/media/audio_track.h"
#include "engines/media/conversions.h"
#include "engines/media/decimal_text.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/header_probe.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "engines/media/media_tools.h"
#include "engines/media/video_redaction.h"
#include "engines/media/video_tools.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kNoH264 = "Your FFmpeg can't encode H.264 on this computer.";

void note(core::JobContext& context, core::ReportNoteCode code, std::string text) {
  context.job_notes.push_back(core::ReportNote{code, std::move(text)});
}

// Converts without undefined behaviour: zero, negatives and NaN all fail r > 0 and give 0, and
// values at or above 2^64 are capped at UINT64_MAX.
std::uint64_t rounded_u64(double value) {
  const double r = std::round(value);
  if (!(r > 0)) return 0;
  // The literal rounds to exactly 2^64 as a double, so this catches the first value that the cast
  // below could not represent.
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

// Uses the error_code overload, so a failing lookup comes back as a Result instead of an
// exception; writing only shapes that error.
core::Result<std::uint64_t> file_size_of(const std::filesystem::path& path, Sv operation, bool writing) {
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(core::error_from_io(operation, path, core::IoError::from_errno(ec.value()), writing));
  return size;
}

// A split's clip also lists its keyframes in the measuring decode.
core::Result<VideoClip> probe_clip(const core::IntakeRecord& input, MediaInput& media, core::JobContext& context,
                                   bool list_keyframes) {
  const std::filesystem::path& path = input.path;
  VideoClip clip;
  clip.path = path;
  clip.profile = QV_TRY(lookup_container_profile(input.format ? input.format->as_str() : Sv(), path));
  QV_TRY(pin_media_input(media, input));
  const std::uint64_t bound = media.limits.input_byte_bound;
  clip.header = QV_TRY(probe_media_file(media, path, clip.profile->description(), bound, context.cancel));
  // Replaces the probed duration with the one for this container. It is the fallback for
  // measured_or_container_duration, here for the picture and again when compress measures the
  // sound.
  clip.header.duration_us = container_duration(clip.header, clip.profile->extension);
  const MediaStream* stream = first_stream(clip.header, MediaStreamKind::Video);
  if (stream == nullptr) return std::unexpected(video_tool_error(core::ErrorKind::UnsupportedInput, path, "Source has no video track"));
  const auto [dw, dh] = QV_TRY(video_display_size(*stream, path));
  // Coded and display sizes are both held to the limits, as either can be the larger. The budget
  // divided by 8 allows eight bytes per pixel. A header without coded sides counts as 0 and is
  // judged by its display size alone.
  const std::uint64_t side = media.limits.max_picture_side;
  const std::uint64_t pixels = media.limits.allocation_budget / 8;
  const std::uint64_t cw = stream->width.value_or(0);
  const std::uint64_t ch = stream->height.value_or(0);
  // The side tests run before each product, so the pixel count is only multiplied from sides
  // already within bounds.
  if (cw > side || ch > side || cw * ch > pixels || dw > side || dh > side || std::uint64_t{dw} * dh > pixels) {
    return std::unexpected(media_limit_error(path, "video dimensions or frame allocation exceed bound"));
  }
  // Refused here because the later steps rely on a rate: the fps filters, the encoder arguments
  // and the size calculation of compress all read clip.frame_rate.
  if (!stream->frame_rate) return std::unexpected(video_tool_error(core::ErrorKind::UnsupportedInput, path, "Missing source frame rate"));
  const auto measured = QV_TRY(measure_showinfo(media, path, clip.profile->demuxer, bound, context.cancel, false, true,
                                                 list_keyframes ? &clip.keyframe_lines : nullptr));
  clip.duration_us = QV_TRY(measured_or_container_duration(path, "Video", measured, clip.header.duration_us, context.job_notes));
  clip.first_pts_us = measured ? measured->first_pts_us : 0;
  clip.display_width = dw;
  clip.display_height = dh;
  clip.frame_rate = *stream->frame_rate;
  return clip;
}

// Bits per second of the selected video stream: the header's figure, else
// the packet sizes of a stream copy into framecrc.
core::Result<std::uint64_t> source_video_bitrate(const VideoClip& clip, const MediaInput& media,
                                                 const core::CancelFlag& cancel) {
  const MediaStream* stream = first_stream(clip.header, MediaStreamKind::Video);
  // A header figure of zero counts as missing and leads to the packet count below.
  if (stream != nullptr && stream->bit_rate && *stream->bit_rate != 0) return *stream->bit_rate;
  ArgumentList args = QV_TRY(ffmpeg_job_args(media, clip.path, clip.profile->demuxer, std::nullopt, "error"));
  // Copying into framecrc decodes nothing and prints one text line per packet on standard output,
  // with the packet size as the fifth comma-separated field.
  append_args(args, {"-map", "0:V:0", "-c", "copy", "-f", "framecrc", "pipe:1"});
  std::uint64_t total = 0;
  // The line callback has no way to return an error, so a line it cannot read is remembered here
  // and turned into a failure once ffmpeg has finished.
  bool spoiled = false;
  const auto on_line = [&](int which, Sv line) {
    if (which != 0 || line.empty() || line.front() == '#') return;
    Sv rest = line;
    // Skips four fields to reach the size: "0, 0, 0, 512, 14821, 0x1a2b3c4d" leaves " 14821,
    // 0x1a2b3c4d", from which 14821 is read.
    for (int field = 0; field < 4; ++field) {
      const std::size_t comma = rest.find(',');
      if (comma == Sv::npos) {
        spoiled = true;
        return;
      }
      rest.remove_prefix(comma + 1);
    }
    // Works for a last field too: find then returns npos and substr keeps the rest. The padding
    // spaces have to go because from_chars does not skip leading blanks.
    Sv size = rest.substr(0, rest.find(','));
    while (!size.empty() && size.front() == ' ') size.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), value);
    // The whole field must be digits; a number followed by anything else spoils the measurement
    // instead of being counted in part.
    if (ec != std::errc() || end != size.data() + size.size()) {
      spoiled = true;
      return;
    }
    total += value;
  };
  const MediaPathBound only[] = {{clip.path, media.limits.input_byte_bound}};
  QV_TRY(run_ffmpeg_media(media, args, only, cancel, on_line));
  // Bytes times 8 bits times 1,000,000 microseconds, over the duration: 2,500,000 bytes in
  // 10,000,000 us give 2,000,000 b/s. The minimum of 1 keeps a zero duration from dividing by
  // zero.
  const auto bits = static_cast<double>(total) * 8000000.0 / static_cast<double>(std::max<std::uint64_t>(clip.duration_us, 1));
  const std::uint64_t rate = bits >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(bits);
  if (spoiled || total == 0 || rate == 0) {
    return std::unexpected(video_tool_error(core::ErrorKind::DecodeFailed, clip.path, "Cannot measure source video bitrate"));
  }
  return rate;
}

std::uint64_t stream_count(const MediaHeader& header, MediaStreamKind kind) {
  return static_cast<std::uint64_t>(std::ranges::count_if(
      header.streams, [&](const MediaStream& s) { return s.kind == kind && !s.attached_pic; }));
}

std::string tempo_stage(double factor) { return "atempo=" + shortest_decimal(factor); }

}  // namespace

// An explicit target_bytes wins over reduction_percent, and with neither the target is half the
// source. For 1,000,000 bytes, a reduction of 30 gives 700,000. A target that is far too small
// passes here and is refused later by the bitrate floor.
core::Result<double> compress_target_bytes(const std::filesystem::path& path, const core::ParamMap& params,
                                           std::uint64_t source_size) {
  const auto size = static_cast<double>(source_size);
  double target = std::round(0.5 * size);
  if (auto bytes = param_as_f64(params, "target_bytes")) {
    target = *bytes;
  } else if (auto percent = param_as_f64(params, "reduction_percent")) {
    target = std::round((1 - *percent / 100) * size);
  }
  // Equality is refused as well, so a reduction of 0 percent or an empty source ends here.
  if (target >= size) {
    return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, path, "This video is already smaller than that."));
  }
  return target;
}

// Shrinks the picture until the bitrate gives about 0.08 bits per pixel per frame. The square root
// turns a ratio of areas into a ratio of sides. 1920x1080 at 30 fps wants 4,976,640 b/s; with
// 1,250,000 the scale is about 0.501 and the result is 962x540.
std::pair<std::uint32_t, std::uint32_t> compress_output_size(std::uint32_t width, std::uint32_t height,
                                                             std::uint64_t bitrate, double frame_rate) {
  const double s = std::sqrt(static_cast<double>(bitrate) /
                             (0.08 * static_cast<double>(width) * static_cast<double>(height) * frame_rate));
  // With enough bits the picture keeps its size, less an odd last pixel (1921 becomes 1920). The
  // 1920 and 1080 bounds below only apply once the picture has to shrink.
  if (s >= 1) return {width & ~1U, height & ~1U};
  double scale = 1;
  // The long side is held to 1920 and the short side to 1080, so portrait video is treated like
  // landscape. For 3840x2160 with s at 0.7, both bounds give 0.5 and win, which makes 1920x1080.
  for (const double bound : {s, 1920.0 / std::max(width, height), 1080.0 / std::min(width, height)}) {
    // A NaN s also fails the test for s >= 1 above; skipping it leaves the two fixed bounds to
    // decide.
    if (!std::isnan(bound)) scale = std::min(scale, bound);
  }
  const auto side = [&](std::uint32_t value) {
    const double scaled = std::clamp(std::floor(static_cast<double>(value) * scale), 0.0, 4294967295.0);
    // Clearing the lowest bit makes the side even, which yuv420p needs because its colour planes
    // have half the width and height. Very small results are raised to 2.
    const std::uint32_t even = static_cast<std::uint32_t>(scaled) & ~1U;
    return even < 3 ? 2U : even;
  };
  return {side(width), side(height)};
}

// Splits the speed into a chain of atempo stages between 0.5 and 2 whose product is the speed. 5
// becomes 2, 2 and 1.25; 0.2 becomes 0.5, 0.5 and 0.8. The speed must be above zero, because
// doubling zero never reaches 0.5 and the first loop would not end.
std::string build_tempo_filter(std::uint64_t trim_end_us, double speed) {
  std::vector<std::string> stages;
  double x = speed;
  while (x < 0.5) {
    stages.push_back(tempo_stage(0.5));
    x *= 2;
  }
  if (x > 2) {
    while (x > 2) {
      stages.push_back(tempo_stage(2));
      x /= 2;
    }
  }
  // The remainder is always added, so the chain is never empty: a speed of 1 gives atempo=1, and a
  // speed of 2 gives a single stage.
  stages.push_back(tempo_stage(x));
  // apad adds silence without end and atrim cuts it off, so the sound lasts exactly as long as the
  // picture. Neither works alone here: without atrim the stream never finishes, without apad short
  // sound stays short. The cut is written in seconds, 12,500,000 us as 12.5.
  return fmt::format("asetpts=PTS-STARTPTS,{},apad,atrim=duration={}", fmt::join(stages, ","),
                     shortest_decimal(static_cast<double>(trim_end_us) / 1000000.0));
}

// Needs at least one clip, which the pipeline checks beforehand. Clip i is addressed as ffmpeg
// input i, so the inputs on the command line must stand in the same order as clips.
std::string build_join_filter_graph(const std::vector<VideoClip>& clips) {
  const VideoClip& first = clips.front();
  // The first clip sets the frame size and rate for the whole result; the others are fitted to it,
  // since concat needs segments with equal picture properties.
  const std::uint32_t W = first.display_width;
  const std::uint32_t H = first.display_height;
  const std::string F = shortest_decimal(first.frame_rate);
  // Every audio track of the clip with the most of them; a clip with fewer
  // fills the rest with silence of its own length. One track keeps the
  // plain labels "[a<i>]" and "[a]".
  std::uint64_t tracks = 1;
  for (const VideoClip& clip : clips) tracks = std::max(tracks, stream_count(clip.header, MediaStreamKind::Audio));
  const auto label = [&](std::string_view base, std::size_t k) {
    return tracks == 1 ? std::string(base) : fmt::format("{}_{}", base, k);
  };
  std::string graph;
  std::string inputs;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const VideoClip& clip = clips[i];
    const std::string d = shortest_decimal(static_cast<double>(clip.duration_us) / 1000000.0);
    // The first scale turns non-square pixels into the true display shape, the second fits that
    // into the frame and pad centres it. A 640x480 clip in a 1920x1080 frame becomes 1440x1080
    // with bars of 240 on either side. Timestamps are reset before trim, so its duration counts
    // from the clip's own first frame.
    graph += fmt::format(
        "[{}:V:0]scale={}:{},setsar=1,scale={}:{}:force_original_aspect_ratio=decrease:force_divisible_by=2,"
        "pad={}:{}:(ow-iw)/2:(oh-ih)/2,setsar=1,fps={},format=yuv420p,setpts=PTS-STARTPTS,trim=duration={}[v{}];",
        i, clip.display_width, clip.display_height, W, H, W, H, F, d, i);
    inputs += fmt::format("[v{}]", i);
    const std::uint64_t own = stream_count(clip.header, MediaStreamKind::Audio);
    for (std::size_t k = 0; k < tracks; ++k) {
      const std::string out = label(fmt::format("a{}", i), k);
      if (k < own) {
        // Each track is brought to one sample format, rate and layout, then padded and cut to the
        // clip's length. Without that, a short track would leave its segment with sound and
        // picture of different lengths.
        graph += fmt::format(
            "[{}:a:{}]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,asetpts=PTS-STARTPTS,apad,"
            "atrim=duration={}[{}];",
            i, k, d, out);
      } else {
        // The silence uses the same 48000 Hz stereo as the real tracks, so both kinds can meet in
        // one concat output.
        graph += fmt::format("anullsrc=r=48000:cl=stereo,atrim=duration={},asetpts=PTS-STARTPTS[{}];", d, out);
      }
      // concat reads its inputs segment by segment, the picture first and then its tracks, so this
      // append must stay inside the clip loop and after the [v] label.
      inputs += "[" + out + "]";
    }
  }
  std::string outputs = "[v]";
  for (std::size_t k = 0; k < tracks; ++k) outputs += "[" + label("a", k) + "]";
  // Two clips with at most two tracks end in
  // "[v0][a0_0][a0_1][v1][a1_0][a1_1]concat=n=2:v=1:a=2[v][a_0][a_1]". The pipeline maps these
  // output labels by name, so both places must change together.
  return graph + inputs + fmt::format("concat=n={}:v=1:a={}{}", clips.size(), tracks, outputs);
}

namespace {

core::Result<core::EngineOutput> run_video_tool_steps(const MediaEngineState& engine, const core::PlannedJob& job,
                                                      core::JobContext& context);

// Whether `path` lies in, or is, one of the hidden staged files and folders.
bool is_staged_path(const std::filesystem::path& path) {
  return std::ranges::any_of(path, [](const std::filesystem::path& part) { return part.native().starts_with(".quorvanta-"); });
}

}  // namespace

// Runs the steps and rewrites only errors whose path is a staged one; other errors and results
// pass through untouched. The first input is named even when several were given.
core::Result<core::EngineOutput> run_video_tool(const MediaEngineState& engine, const core::PlannedJob& job,
                                                core::JobContext& context) {
  auto output = run_video_tool_steps(engine, job, context);
  // A failure in an intermediate or staged file names the user's video.
  if (!output && !job.inputs.empty() && is_staged_path(output.error().path)) {
    core::Error error = std::move(output).error();
    // Copied first because the error is moved into the call below, where reading its path as
    // another argument could find it already emptied.
    const std::filesystem::path staged = error.path;
    return std::unexpected(name_source_for_staged(std::move(error), staged, job.inputs.front().path));
  }
  return output;
}

namespace {

// Checks the engine and limits, then measures the clips in the wanted order. Trim, split, frame
// extraction, crop and redaction leave from here to their own functions; the other four tools
// build one argument list, run it and attach a validator. Only a speed change with sound needs a
// second run.
core::Result<core::EngineOutput> run_video_tool_steps(const MediaEngineState& engine, const core::PlannedJob& job,
                                                      core::JobContext& context) {
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, 0.05F);
  // Names a file for errors raised before a clip is known. With no inputs it falls back to the
  // destination, since front() on an empty list is undefined.
  const std::filesystem::path first_input = job.inputs.empty() ? job.destination : job.inputs.front().path;
  if (!engine.ffmpeg) {
    return std::unexpected(video_tool_error(core::ErrorKind::UnsupportedConversion, first_input, engine.unavailable_reason));
  }
  const core::EngineLimits& bounds = context.engine_limits;
  // A limit of zero means refusal here, not unlimited. The entry limit must also cover the number
  // of inputs.
  if (bounds.max_output_bytes == 0 || bounds.max_output_entries == 0 || bounds.max_output_depth == 0 ||
      bounds.max_output_entries < job.inputs.size()) {
    return std::unexpected(media_limit_error(first_input, "positive byte, entry and depth limits required"));
  }
  MediaInput media = media_input_new(engine.ffmpeg->command.program, media_deadline_of(context), media_limits_of(context));
  media.fd_protocol = engine.ffmpeg->capabilities.input_protocols.contains("fd");
  const core::FfmpegCapabilities& caps = engine.ffmpeg->capabilities;
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));

  std::vector<std::uint64_t> order;
  const core::ParamValue* order_value = core::params_lookup(job.params, "order");
  // An order parameter decides which inputs are used and in what sequence: {2, 0, 1} starts with
  // the third file. Without one, the inputs keep their own sequence.
  if (order_value != nullptr && order_value->as_order() != nullptr) {
    order = *order_value->as_order();
  } else {
    for (std::uint64_t i = 0; i < job.inputs.size(); ++i) order.push_back(i);
  }
  std::vector<VideoClip> clips;
  for (const std::uint64_t index : order) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
    // The indices come from the job's parameters, so each is tested before it is used on inputs.
    if (index >= job.inputs.size()) {
      return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, first_input, "Invalid clip order"));
    }
    clips.push_back(QV_TRY(probe_clip(job.inputs[index], media, context, job.operation->id == "tool.video.split")));
  }
  if (clips.empty()) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, first_input, "No video selected"));
  // A reference into clips, used down to the end of the function: clips must not grow or be
  // reassigned after this. For a join this is the first clip in the chosen order, not necessarily
  // the first input.
  const VideoClip& clip = clips.front();
  const Sv id = job.operation->id;

  std::uint64_t source_size = 0;
  double target = 0;
  // The target is worked out before anything is staged, so a target no smaller than the source
  // fails without leaving a file behind.
  if (id == "tool.video.compress") {
    source_size = QV_TRY(file_size_of(clip.path, "measure source video", false));
    target = QV_TRY(compress_target_bytes(clip.path, job.params, source_size));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  // Trim, crop and redaction take media by move. That is sound only because each call returns at
  // once; the pipeline below still needs media.
  if (id == "tool.video.trim") return run_video_trim(engine, clip, job, std::move(media), context);
  if (id == "tool.video.split") return run_video_split(clip, job, media, context);
  if (id == "tool.video.extract_frames") return run_extract_frames(clip, job, media, context);
  if (id == "tool.video.crop") return run_video_crop(engine, clip, job, std::move(media), context);
  if (id == "tool.video.redact") return run_video_redaction(engine, clip, job, std::move(media), context);
  const bool compress = id == "tool.video.compress";
  const bool speed_tool = id == "tool.video.change_speed";
  const bool join = id == "tool.video.join";
  const bool remove_audio = id == "tool.video.remove_audio";
  if (!compress && !speed_tool && !join && !remove_audio) {
    return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, clip.path, "Unknown video tool"));
  }

  // The common single-output pipeline.
  const VideoFormatProfile* output = join ? QV_TRY(lookup_container_profile("mp4", clip.path)) : clip.profile;
  // A join always writes mp4, whatever its clips are; the other tools keep the container of their
  // source.
  const auto format = core::canonical_format_id(output->extension);
  if (!format) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, clip.path, "Unknown target format"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  // ffmpeg is given the path and writes the file itself, so this process does not keep its own
  // handle open.
  staged.file.close_handle();
  // Makes the first clip input 0. A join appends its other clips straight after this, which keeps
  // the input numbers equal to the clip indices.
  ArgumentList args = QV_TRY(ffmpeg_job_args(media, clip.path, clip.profile->demuxer, std::nullopt, "error"));
  VideoToolExpectations expected;
  const bool has_audio = clip_has_audio(clip);
  double speed = 2;
  std::uint64_t expected_us = clip.duration_us;
  std::uint64_t bitrate = 0;
  if (remove_audio) {
    if (!has_audio) {
      return std::unexpected(video_tool_error(core::ErrorKind::UnsupportedInput, clip.path, "This video has no sound to remove."));
    }
    // Everything is copied, so this branch needs no encoder and comes before one is chosen. The
    // question mark makes subtitles optional; without it ffmpeg fails on a video that has none.
    append_args(args, {"-map", "0:v", "-map", "0:s?", "-c", "copy", "-an"});
    expected.expected_duration_us = clip.duration_us;
    expected.tolerance_percent = 1;
    expected.expect_no_audio = true;
  } else {
    const std::optional<EncoderProfile> choice = QV_TRY(choose_video_encoder(engine.choices, caps, kH264Candidates));
    if (!choice || choice->media_kind == kNoEncoder) {
      return std::unexpected(video_tool_error(core::ErrorKind::UnsupportedConversion, clip.path, kNoH264));
    }
    if (compress) {
      const std::uint64_t audio_tracks = stream_count(clip.header, MediaStreamKind::Audio);
      std::uint64_t audio_us = 0;
      if (has_audio) {
        // The sound is measured separately because its length can differ from the picture's, and
        // the bit budget below charges for its real length. Without sound audio_us stays 0.
        const auto audio = QV_TRY(measure_showinfo(media, clip.path, clip.profile->demuxer, media.limits.input_byte_bound,
                                                   context.cancel, true));
        audio_us = QV_TRY(measured_or_container_duration(clip.path, "Audio", audio, clip.header.duration_us,
                                                         context.job_notes));
      }
      // The target in bits, less 160 kb/s for each audio track, spread over the picture's
      // duration. 10,000,000 bytes for 60 s with one track: 80,000,000 less 9,600,000 leaves
      // 70,400,000 bits, or 1,173,333 b/s.
      const double v = (target * 8 - static_cast<double>(audio_us) / 1000000.0 * 160000.0 * static_cast<double>(audio_tracks)) /
                       (static_cast<double>(clip.duration_us) / 1000000.0);
      // A zero duration gives infinity or NaN and is refused with the rates under 300 kb/s. In the
      // example above, a target of 3,000,000 bytes leaves 240,000 b/s and fails.
      if (!std::isfinite(v) || v < 300000) {
        return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, clip.path, "That size is too small for this video"));
      }
      const std::uint64_t video_rate = v >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(v);
      // Never above the source's own rate, as extra bits would enlarge the file without adding
      // detail. The picture size is derived from this capped rate, so the cap has to come first.
      bitrate = std::min(video_rate, QV_TRY(source_video_bitrate(clip, media, context.cancel)));
      const auto [w, h] = compress_output_size(clip.display_width, clip.display_height, bitrate, clip.frame_rate);
      // Every sound and subtitle track stays; the subtitles are copied.
      append_args(args, {"-map", "0:V:0", "-map", "0:a?", "-map", "0:s?", "-vf",
                         fmt::format("scale={}:{},setsar=1,format=yuv420p", w, h)});
      append_args(args, video_encode_args(*choice, w, h, bitrate, clip.frame_rate));
      append_args(args, {"-c:s", "copy"});
      note(context, core::ReportNoteCode::LossyConversion,
           fmt::format("{}Video re-encoded with {}, target video bitrate {} kb/s.",
                       choice->name == "mpeg4" ? std::string(kNoH264) + " " : std::string(), choice->name,
                       bitrate / 1000));
      expected.source_size = source_size;
      expected.expected_duration_us = clip.duration_us;
      expected.tolerance_percent = 2;
    } else if (speed_tool) {
      speed = param_as_f64(job.params, "speed").value_or(2);
      // Ten seconds at speed 2 should last 5,000,000 us, at speed 0.5 20,000,000 us. Both the
      // first run and the check of its result use this figure.
      expected_us = rounded_u64(static_cast<double>(clip.duration_us) / speed);
      // The sound is left out of this run. Dividing the timestamps also changes the spacing of the
      // frames, so fps brings them back to the source rate by dropping or repeating frames.
      append_args(args, {"-map", "0:V:0", "-an", "-sn", "-map_chapters", "-1", "-vf",
                    fmt::format("setpts=(PTS-STARTPTS)/{},fps={},format=yuv420p", shortest_decimal(speed),
                                shortest_decimal(clip.frame_rate))});
      append_args(args, video_encode_args(*choice, clip.display_width, clip.display_height, std::nullopt, clip.frame_rate));
      note(context, core::ReportNoteCode::LossyConversion, video_reencode_note(*choice, output->extension));
      // Subtitles and chapters would keep their old times: they go, and say so.
      const DroppedTracks dropped[] = {{stream_count(clip.header, MediaStreamKind::Subtitle), "subtitle track"}};
      push_tracks_not_carried_over(context.job_notes, dropped);
      push_chapters_note(context.job_notes, clip.header.chapter_count);
      expected.expected_duration_us = expected_us;
      expected.tolerance_percent = 3;
      expected.check_audio_end = has_audio;
    } else {
      std::uint64_t total = 0;
      for (const VideoClip& c : clips) {
        // Tested before adding, since unsigned addition would wrap round silently to a small
        // total.
        if (total > UINT64_MAX - c.duration_us) return std::unexpected(media_limit_error(clip.path, "joined duration overflow"));
        total += c.duration_us;
      }
      expected_us = total;
      // Starts at 1 because the first clip is already input 0. The loop has to run before the
      // filter and map options, which belong to the output and must follow all inputs in ffmpeg's
      // argument order.
      for (std::size_t i = 1; i < clips.size(); ++i) {
        const std::optional<std::uint64_t> pinned = pinned_source_size(media, clips[i].path);
        const ArgumentList input = QV_TRY(ffmpeg_input_args(media.limits.allocation_budget, media.limits.max_picture_side,
                                                            clips[i].path, clips[i].profile->demuxer, std::nullopt,
                                                            pinned.has_value(), pinned.value_or(0)));
        args.insert(args.end(), input.begin(), input.end());
      }
      std::uint64_t tracks = 1;
      std::uint64_t subtitles = 0;
      std::uint64_t chapters = 0;
      for (const VideoClip& c : clips) {
        // The same maximum as in build_join_filter_graph, including the floor of 1. If the two
        // differed, the maps below would name labels that the graph does not produce, or leave
        // some unconnected.
        tracks = std::max(tracks, stream_count(c.header, MediaStreamKind::Audio));
        subtitles += stream_count(c.header, MediaStreamKind::Subtitle);
        chapters += c.header.chapter_count;
      }
      append_args(args, {"-filter_complex", build_join_filter_graph(clips), "-map", "[v]"});
      for (std::uint64_t k = 0; k < tracks; ++k) {
        append_args(args, {"-map", tracks == 1 ? std::string("[a]") : fmt::format("[a_{}]", k)});
      }
      // ffmpeg would otherwise carry over the chapters of an input, with times that do not fit the
      // joined video.
      append_args(args, {"-map_chapters", "-1"});
      append_args(args, video_encode_args(*choice, clip.display_width, clip.display_height, std::nullopt, clip.frame_rate));
      note(context, core::ReportNoteCode::LossyConversion, video_reencode_note(*choice, output->extension));
      const DroppedTracks dropped[] = {{subtitles, "subtitle track"}};
      push_tracks_not_carried_over(context.job_notes, dropped);
      push_chapters_note(context.job_notes, chapters);
      expected.expected_duration_us = total;
      expected.tolerance_percent = 3;
      expected.check_display = true;
      expected.expected_display_width = clip.display_width;
      expected.expected_display_height = clip.display_height;
    }
  }
  const bool faststart = output->extension == "mp4" || output->extension == "mov";
  // Moves the index to the front of the file so that playback can start before all of it has
  // loaded; the option belongs to the mp4 and mov family.
  if (faststart) append_args(args, {"-movflags", "+faststart"});
  const auto muxer = pick_output_muxer(caps, *output);
  if (!muxer) return std::unexpected(video_tool_error(core::ErrorKind::InvalidOptions, clip.path, "Output muxer unavailable"));
  QV_TRY(video_output_tail_args(args, *muxer, staged.file.path(), bounds.max_output_bytes));
  // Lists every file of the run with its byte bound: the clips under the input limit, the staged
  // file under the output limit.
  std::vector<MediaPathBound> paths;
  for (const VideoClip& c : clips) paths.push_back({c.path, media.limits.input_byte_bound});
  paths.push_back({staged.file.path(), bounds.max_output_bytes});
  QV_TRY(run_video_job(media, args, paths, expected_us, context));

  // Without sound the first run's file is already the result, and this block is skipped.
  if (speed_tool && has_audio) {
    // The retimed picture is an intermediate: the sound, retimed by atempo,
    // joins it in a second run that copies the video.
    const std::filesystem::path intermediate = staged.file.path();
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    // The real length is measured because the fps filter can shift the end by a frame or so. The
    // sound is then cut to this measured end, not to the calculated duration.
    const auto measured = QV_TRY(measure_showinfo(media, intermediate, output->demuxer, bounds.max_output_bytes,
                                                  context.cancel, false, true));
    if (!measured) {
      return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, clip.path,
                                        "Retimed intermediate contains no decoded video frames"));
    }
    // Allows 3 percent of the expected length but at least 10 ms: 5,000,000 us allow 150,000,
    // while 200,000 us would allow 6,000 and get 10,000. The test against UINT64_MAX / 3 keeps the
    // product from overflowing.
    QV_TRY(check_video_duration(clip.path, expected_us, measured->duration_us,
                                std::max<std::uint64_t>(10000, (expected_us > UINT64_MAX / 3 ? UINT64_MAX : expected_us * 3) / 100)));
    // The sound is re-encoded, so like every re-encoded sound that ends
    // before its picture it is filled with silence (the tempo filter's apad)
    // and says so; the gap is retimed with it.
    const std::uint64_t short_us = QV_TRY(sound_ends_early_by(clip, media, context.cancel));
    note_sound_ends_early(context, rounded_u64(static_cast<double>(short_us) / speed), true);
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    // A second staged file is needed because ffmpeg cannot read the intermediate while overwriting
    // it.
    core::StagedFile final_file = QV_TRY(core::stage_output_file(context, format->as_str()));
    final_file.file.close_handle();
    // Input 0 is the retimed picture and input 1, added below, the source with its sound; the maps
    // 0:V:0 and 1:a depend on that order.
    ArgumentList second = QV_TRY(ffmpeg_job_args(media, intermediate, output->demuxer, std::nullopt, "error"));
    const std::optional<std::uint64_t> pinned = pinned_source_size(media, clip.path);
    const ArgumentList source = QV_TRY(ffmpeg_input_args(media.limits.allocation_budget, media.limits.max_picture_side,
                                                         clip.path, clip.profile->demuxer, std::nullopt,
                                                         pinned.has_value(), pinned.value_or(0)));
    second.insert(second.end(), source.begin(), source.end());
    // The audio filter applies to each mapped track, so all of them are retimed and cut to the
    // picture's length. The picture is copied and not encoded a second time.
    append_args(second, {"-map", "0:V:0", "-map", "1:a", "-map_chapters", "-1", "-c:v", "copy", "-af",
                    build_tempo_filter(measured->last_out_time_us, speed), "-c:a", "aac", "-b:a", "160k", "-ac", "2"});
    if (faststart) append_args(second, {"-movflags", "+faststart"});
    QV_TRY(video_output_tail_args(second, *muxer, final_file.file.path(), bounds.max_output_bytes));
    const MediaPathBound second_paths[] = {{clip.path, media.limits.input_byte_bound},
                                           {intermediate, bounds.max_output_bytes},
                                           {final_file.file.path(), bounds.max_output_bytes}};
    QV_TRY(run_video_job(media, second, second_paths, measured->last_out_time_us, context));
    // Only now may the intermediate be given up: until the second run has succeeded, staged still
    // owns the file that run reads.
    staged = std::move(final_file);
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  if (compress) {
    const std::uint64_t size = QV_TRY(file_size_of(staged.file.path(), "measure compressed video", true));
    // Compares with the source, not the target: a result above the target but smaller than the
    // source is accepted here. 10,000,000 bytes brought down to 6,200,000 are reported as about
    // 38% smaller.
    if (size >= source_size) {
      return std::unexpected(video_tool_error(core::ErrorKind::ValidationFailed, clip.path,
                                        "This video is already about as small as it can get."));
    }
    note(context, core::ReportNoteCode::Other,
         fmt::format("About {:.0f}% smaller ({} → {})",
                     (1 - static_cast<double>(size) / static_cast<double>(source_size)) * 100, source_size, size));
  }
  // Set last, so that it sits on the final file and not on the intermediate replaced above. media
  // is moved into it and must not be used after this.
  staged.validator = new_video_tool_validator(
      VideoOutputCheck{std::move(media), output, context.cancel, bounds.max_output_bytes, clip.path}, expected);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace

}  // namespace quorvanta::engines::media
