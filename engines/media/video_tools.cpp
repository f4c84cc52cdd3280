/*
 * Measures video and audio files by having FFmpeg decode them into the null muxer, and judges
 * produced videos by those measurements. Progress lines on standard output give the end time and
 * showinfo lines on standard error give the first frame time, the sample rate and the frame size;
 * both collect in one ShowinfoState per run, which becomes a measurement once the run is over. The
 * verify functions probe an output, measure it, decode whatever the measurement did not cover, and
 * then compare durations, stream ends, display size or file size. The remaining helpers build
 * encoder arguments and run the encode with progress reports.
 */
#include "engines/media/video_tools.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/header_probe.h"
#include "engines/media/media_error.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kRunVideoTool = "run video tool";

// Signed and wide enough for the difference of any uint64 and int64 microsecond values, so the
// subtractions below cannot wrap before they are range-checked. __extension__ keeps pedantic
// builds from warning about the type.
__extension__ typedef __int128 I128;

core::Error validation_error(const std::filesystem::path& path, std::string detail) {
  return media_error_with_message(core::ErrorKind::ValidationFailed, kRunVideoTool, path, std::move(detail));
}

// Lines ended by CR or LF: a status line ends in CR, and what follows it
// shares its LF-ended line.
template <class Visit>
void for_each_line(Sv text, Visit visit) {
  // CR LF yields an extra empty line between the two characters, so visitors must accept empty
  // text. A last piece without a line end is still visited.
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    visit(text.substr(0, end));
    // Must come before the removal: npos + 1 is 0, which would remove nothing and loop forever.
    if (end == Sv::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Casting a double outside the int64 range is undefined, so both ends saturate first. The upper
// literal is held as 2^63, hence >= and not >. NaN passes both comparisons, so callers must filter
// it out beforehand.
std::int64_t rounded_i64(double value) {
  const double r = std::round(value);
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(r);
}

// A failed check of an output becomes ValidationFailed whatever went wrong underneath, except that
// a reached limit and a cancelled job keep their own kind and stay distinguishable to the caller.
core::Error as_validation(core::Error error) {
  if (error.kind != core::ErrorKind::LimitsExceeded && error.kind != core::ErrorKind::Cancelled) {
    error.kind = core::ErrorKind::ValidationFailed;
  }
  return error;
}

}  // namespace

core::Error video_tool_error(core::ErrorKind kind, const std::filesystem::path& path, Sv detail) {
  return media_error(kind, kRunVideoTool, path, detail);
}

core::Error video_options_error(const std::filesystem::path& path, Sv detail) {
  return video_tool_error(core::ErrorKind::InvalidOptions, path, detail);
}

void append_args(ArgumentList& args, std::initializer_list<Sv> texts) {
  for (const Sv text : texts) args.push_back(core::text_arg(text));
}

void append_args(ArgumentList& args, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) args.push_back(core::text_arg(text));
}

core::Result<const VideoFormatProfile*> lookup_container_profile(Sv format_id, const std::filesystem::path& path) {
  // Ids match exactly, including case: "mp4" is found, while "MP4" and the four-letter "webm" end
  // in the error below.
  if (format_id.size() == 3) {
    for (const Sv id : {"mp4", "mov", "mkv", "avi", "wmv", "gif", "mp3", "m4a"}) {
      if (id == format_id) return find_video_format_profile(id);
    }
  }
  return std::unexpected(video_tool_error(core::ErrorKind::UnsupportedInput, path, "Expected an MP4, MOV or MKV video"));
}

core::Result<std::pair<std::uint32_t, std::uint32_t>> video_display_size(const MediaStream& stream,
                                                                         const std::filesystem::path& path) {
  // A decoded size is returned as it stands; neither the aspect ratio nor the rotation is applied
  // to it.
  if (stream.decoded_size) return *stream.decoded_size;
  if (!stream.width || !stream.height || *stream.width == 0 || *stream.height == 0) {
    return std::unexpected(video_tool_error(core::ErrorKind::DecodeFailed, path, "Missing video dimensions"));
  }
  // Only the width is stretched: 1440x1080 with a sample aspect ratio of 1.3333 gives 1920x1080.
  // The clamp keeps the result between 1 and the uint32 maximum, so the cast stays defined.
  const double scaled = std::round(static_cast<double>(*stream.width) * stream.sample_aspect_ratio);
  const auto w = static_cast<std::uint32_t>(std::clamp(std::max(scaled, 1.0), 0.0, 4294967295.0));
  // fmod keeps the sign, so negative turns are shifted up: -90 becomes 90, 270 becomes 90 and 180
  // becomes 0. Anything between 45 and 135 counts as a quarter turn and swaps the sides, so
  // 1920x1080 at -90 is shown as 1080x1920.
  double r = std::fmod(stream.rotation, 180.0);
  if (r < 0) r += 180;
  if (std::fabs(r) > 45 && std::fabs(r) < 135) return std::pair{*stream.height, w};
  return std::pair{w, *stream.height};
}

// Only the first occurrence of the key counts, and the whole token has to be a number:
// "pts_time:1.5" gives 1.5, "pts_time:NOPTS" gives nothing. from_chars also accepts "inf" and
// "nan", which is why callers test std::isfinite.
std::optional<double> showinfo_field_value(Sv line, Sv key) {
  const std::size_t at = line.find(key);
  if (at == Sv::npos) return std::nullopt;
  Sv rest = line.substr(at + key.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  const Sv token = rest.substr(0, rest.find_first_of(" \t\r\n"));
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

// Feeds one line into the state. Maxima and the first frame time are unaffected by seeing a line
// again, which measure_showinfo relies on when it parses both the live lines and the captured
// output.
void parse_showinfo_line(ShowinfoState& state, bool from_stderr, Sv line) {
  if (!from_stderr) {
    if (auto t = parse_progress_out_time(line)) state.last_out_time_us = std::max(state.last_out_time_us, *t);
    return;
  }
  if (!core::is_valid_utf8(line)) return;
  // FFmpeg prefixes a filter's log lines with its parsed name, so only showinfo and ashowinfo
  // lines get through and similar keys in other messages are ignored.
  if (!line.starts_with("[Parsed_showinfo_") && !line.starts_with("[Parsed_ashowinfo_")) return;
  if (auto pts = showinfo_field_value(line, "pts_time:"); pts && !state.first_pts_us) {
    // The bound is just under 2^62 microseconds. The scaled value therefore fits an int64, and so
    // does the difference of two such first times, which check_audio_end_alignment computes
    // without widening.
    if (std::isfinite(*pts) && std::fabs(*pts) < 4611686018427.388) state.first_pts_us = rounded_i64(*pts * 1000000.0);
  }
  // The latest line that mentions a rate decides: an unusable value clears an earlier good one. A
  // stored rate is at least 1, so the later divisions by it cannot be by zero.
  if (line.find("rate:") != Sv::npos) {
    const auto rate = showinfo_field_value(line, "rate:");
    if (rate && std::isfinite(*rate) && *rate >= 1 && *rate <= 768000) {
      state.audio_sample_rate = static_cast<std::uint64_t>(*rate);
    } else {
      state.audio_sample_rate.reset();
    }
  }
  // The largest frame is kept because single frames, typically the last, can be shorter. The upper
  // limit also keeps samples * 1000000 far inside 64 bits.
  if (auto n = showinfo_field_value(line, "nb_samples:"); n && std::isfinite(*n) && *n >= 1 && *n <= 1048576) {
    state.max_samples_per_frame = std::max(state.max_samples_per_frame.value_or(0), static_cast<std::uint64_t>(*n));
  }
}

std::optional<ShowinfoMeasurement> showinfo_measurement(const ShowinfoState& state) {
  // An end time of 0 means that no progress beyond zero was reported, so there is nothing to
  // measure.
  if (!state.first_pts_us || state.last_out_time_us == 0) return std::nullopt;
  const std::int64_t first = *state.first_pts_us;
  const auto last = static_cast<I128>(state.last_out_time_us);
  // The duration runs from the first frame and not from zero: a first time of 80000 and an end of
  // 2080000 give 2000000. A negative first time lengthens it.
  const I128 duration = last - first;
  if (duration <= 0 || duration > static_cast<I128>(UINT64_MAX)) return std::nullopt;
  return ShowinfoMeasurement{state.audio_sample_rate, state.max_samples_per_frame,
                             static_cast<std::uint64_t>(duration), first, state.last_out_time_us};
}

core::Result<std::optional<ShowinfoMeasurement>> measure_showinfo(const MediaInput& input,
                                                                  const std::filesystem::path& path, Sv demuxer,
                                                                  std::uint64_t bound, const core::CancelFlag& cancel,
                                                                  bool audio, bool times_only,
                                                                  std::string* keyframe_lines) {
  // The keyframe listing is ignored for audio, even when a string is passed.
  const bool keys = keyframe_lines != nullptr && !audio;
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, demuxer, std::nullopt, "info"));
  if (times_only && !audio) {
    // A decoder option, so it goes just before the input's "-i".
    const auto at = std::ranges::find_if(args, [](const core::CommandArg& arg) { return arg.value == "-i"; });
    const core::CommandArg skip[] = {core::text_arg("-skip_loop_filter"), core::text_arg("all")};
    args.insert(at, std::begin(skip), std::end(skip));
  }
  // With the keyframe listing, a third branch shows every keyframe on the
  // clip's own timeline (its showinfo is the graph's seventh filter, 6).
  Sv graph = audio ? "[0:a:0]ashowinfo[stream]" : "[0:V:0]split[stream][first];[first]select=eq(n\\,0),showinfo=checksum=0,nullsink";
  // The [first] branch logs a single frame, while [stream] carries all of them to the null muxer.
  // In the [keys] branch setpts comes before select, so times count from the clip's first frame
  // and not from its first keyframe. The commas inside eq() are escaped because a bare comma would
  // end the filter.
  if (keys) {
    graph = "[0:V:0]split=3[stream][first][keys];[first]select=eq(n\\,0),showinfo=checksum=0,nullsink;"
            "[keys]setpts=PTS-STARTPTS,select=eq(key\\,1),showinfo=checksum=0,nullsink";
  }
  // Filters are numbered in graph order: split 0, select 1, showinfo 2, nullsink 3, setpts 4,
  // select 5, showinfo 6. Adding or moving a filter before the last showinfo changes this number.
  // The trailing space keeps 6 from matching 60.
  constexpr Sv kKeyframeLine = "[Parsed_showinfo_6 ";
  append_args(args, {"-filter_complex", graph, "-map", "[stream]"});
  // Passthrough keeps each frame's own timestamp. A constant frame rate would duplicate or drop
  // frames and could shift the measured end.
  if (!audio) append_args(args, {"-fps_mode", "passthrough"});
  append_args(args, {"-progress", "pipe:1", "-f", "null", "-"});
  ShowinfoState state;
  const auto parse = [&](bool from_stderr, Sv line) {
    // Keyframe times are rebased to zero, so parsing one as an ordinary line could record 0 as the
    // first frame time of a clip that starts later.
    if (keys && from_stderr && line.starts_with(kKeyframeLine)) return;
    parse_showinfo_line(state, from_stderr, line);
  };
  // Stream 1 is standard error; the other is standard output with the progress lines.
  const auto on_line = [&](int stream, Sv line) { parse(stream == 1, line); };
  const MediaPathBound only[] = {{path, bound}};
  const core::CapturedOutput output = QV_TRY(run_ffmpeg_media(input, args, only, cancel, on_line));
  // A cut capture could lack keyframes without any sign of it, so the listing fails as a whole.
  // Without a listing, truncation is tolerated, since the live callback parses lines too.
  if (keys && output.stderr_truncated) {
    return std::unexpected(media_limit_error(path, "keyframe diagnostic exceeded capture bound"));
  }
  for_each_line(output.stderr, [&](Sv line) {
    parse(true, line);
    if (keys && line.starts_with(kKeyframeLine)) {
      keyframe_lines->append(line);
      keyframe_lines->push_back('\n');
    }
  });
  for_each_line(output.stdout, [&](Sv line) { parse(false, line); });
  return showinfo_measurement(state);
}

core::Result<std::uint64_t> measured_or_container_duration(const std::filesystem::path& path, Sv label,
                                                           const std::optional<ShowinfoMeasurement>& measurement,
                                                           std::optional<std::uint64_t> container_us,
                                                           std::vector<core::ReportNote>& notes) {
  if (measurement) return measurement->duration_us;
  // A container duration of 0 counts as unknown, so it leads to the error and not to a zero-length
  // clip.
  if (container_us && *container_us != 0) {
    notes.push_back(core::ReportNote{
        core::ReportNoteCode::Other,
        fmt::format("{} stream duration is unknown for {}; using the container duration.", label, path.string())});
    return *container_us;
  }
  return std::unexpected(media_error_with_message(core::ErrorKind::UnsupportedInput, kRunVideoTool, path,
                                                  fmt::format("Missing positive {} stream and container duration", label)));
}

// For mkv the start time is taken off: a duration of 10000000 with a start of 1000000 leaves
// 9000000. A start at or past the end gives 0, which measured_or_container_duration treats as
// missing. Other containers pass through unchanged.
std::optional<std::uint64_t> container_duration(const MediaHeader& header, Sv profile_id) {
  if (!header.duration_us || profile_id != "mkv") return header.duration_us;
  const I128 value = static_cast<I128>(*header.duration_us) - header.start_us;
  if (value <= 0) return 0;
  if (value > static_cast<I128>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

core::Result<void> check_video_duration(const std::filesystem::path& path, std::uint64_t expected_us,
                                        std::uint64_t measured_us, std::uint64_t tolerance_us) {
  // Subtracting the smaller from the larger avoids unsigned wrap-around.
  const std::uint64_t difference = measured_us > expected_us ? measured_us - expected_us : expected_us - measured_us;
  // A zero on either side fails, however large the tolerance; a difference equal to the tolerance
  // passes.
  if (expected_us != 0 && measured_us != 0 && difference <= tolerance_us) return {};
  return std::unexpected(validation_error(
      path, fmt::format("Video duration {} us differs from expected {} us (tolerance {} us)", measured_us, expected_us,
                        tolerance_us)));
}

core::Result<void> check_audio_end_alignment(const std::filesystem::path& path, const ShowinfoMeasurement& video,
                                             const ShowinfoMeasurement& audio, std::uint64_t picture_frame_us,
                                             std::uint64_t sound_short_us) {
  // Without a sample rate the length of a frame in time is unknown, so no tolerance can be
  // derived.
  if (!audio.audio_sample_rate) return std::unexpected(validation_error(path, "Cannot measure output audio frame duration"));
  const std::uint64_t samples = audio.max_samples_per_frame.value_or(1024);
  // Rounded up to whole microseconds: 1024 samples at 48000 Hz last 21333.3 us and count as 21334.
  const std::uint64_t frame = (samples * 1000000 + *audio.audio_sample_rate - 1) / *audio.audio_sample_rate;
  // Both ends are read on the file's own timeline, the one the two streams
  // share. A container that keeps the encoder's priming as leading samples
  // (Matroska with AAC) starts the sound before the picture by that much and
  // ends it that much later: the lead, up to one frame, is allowed on top of
  // the last frame's padding. Timestamps in whole milliseconds add one more.
  const std::uint64_t a = audio.last_out_time_us;
  const std::uint64_t v = video.last_out_time_us;
  // Positive when the sound starts first. With the picture at 21000, the sound at 0 and a frame of
  // 21334, the allowance is 21334 + 21000 + 1000 = 43334 us, plus the caller's extra for whichever
  // side ends later. A longer lead still earns no more than one frame.
  const std::int64_t lead = video.first_pts_us - audio.first_pts_us;
  const std::uint64_t priming = lead <= 0 ? 0 : std::min(static_cast<std::uint64_t>(lead), frame);
  // A picture ends on a whole frame: a cut that falls inside the last one
  // leaves the sound up to one picture frame longer.
  const std::uint64_t allowed =
      frame + priming + (priming != 0 ? 1000 : 0) + (a > v ? picture_frame_us : sound_short_us);
  if ((a > v ? a - v : v - a) > allowed) {
    return std::unexpected(validation_error(
        path, fmt::format("Audio end {} us differs from video end {} us by more than one audio frame ({} us)", a, v,
                          allowed)));
  }
  return {};
}

core::Result<std::uint64_t> sound_ends_early_by(const VideoClip& clip, const MediaInput& input,
                                                const core::CancelFlag& cancel) {
  if (!clip_has_audio(clip)) return 0;
  const auto audio =
      QV_TRY(measure_showinfo(input, clip.path, clip.profile->demuxer, input.limits.input_byte_bound, cancel, true));
  // Sound that cannot be measured reports no gap instead of failing the job.
  if (!audio || !audio->audio_sample_rate) return 0;
  const std::uint64_t samples = audio->max_samples_per_frame.value_or(1024);
  const std::uint64_t frame = (samples * 1000000 + *audio->audio_sample_rate - 1) / *audio->audio_sample_rate;
  // The picture's end is rebuilt on the file's timeline, the one the sound's last_out_time_us
  // uses. If it is 10000000 and the sound ends at 9500000, the full 500000 is returned; the frame
  // tolerance decides whether there is a gap but is not deducted from it.
  const I128 picture_end = static_cast<I128>(clip.first_pts_us) + clip.duration_us;
  const I128 gap = picture_end - static_cast<I128>(audio->last_out_time_us);
  // Timestamps in whole milliseconds add one more.
  if (gap <= static_cast<I128>(frame + 1000)) return 0;
  return gap > static_cast<I128>(UINT64_MAX) ? UINT64_MAX : static_cast<std::uint64_t>(gap);
}

void note_sound_ends_early(core::JobContext& context, std::uint64_t short_us, bool padded) {
  if (short_us == 0) return;
  const std::string gap = fmt::format("{:.2f}", static_cast<double>(short_us) / 1000000.0);
  context.job_notes.push_back(core::ReportNote{
      core::ReportNoteCode::Other,
      padded ? fmt::format("The sound ends {} s before the picture; silence fills the rest.", gap)
             : fmt::format("The sound ends {} s before the picture; it is kept as it is.", gap)});
}

core::Error name_source_for_staged(core::Error error, const std::filesystem::path& staged,
                                   const std::filesystem::path& source) {
  if (error.path == staged) error.path = source;
  const std::string hidden = staged.string();
  // The search resumes behind the inserted text, so a source path that itself contains the staged
  // path cannot cause endless replacement. An empty staged path would match everywhere and is
  // skipped.
  for (std::size_t at = error.detail.find(hidden); !hidden.empty() && at != std::string::npos;
       at = error.detail.find(hidden, at + source.string().size())) {
    error.detail.replace(at, hidden.size(), source.string());
  }
  return error;
}

bool clip_has_audio(const VideoClip& clip) {
  return std::ranges::any_of(clip.header.streams, [](const MediaStream& s) { return s.kind == MediaStreamKind::Audio; });
}

core::Result<VerifiedVideo> verify_video_output(const VideoOutputCheck& check, const std::filesystem::path& path,
                                                bool sound_measured_after) {
  // Wrapped in a lambda so that every early return, including those inside QV_TRY, passes through
  // as_validation below.
  const auto verified = [&]() -> core::Result<VerifiedVideo> {
    MediaHeader header =
        QV_TRY(probe_media_file(check.input, path, check.profile->description(), check.output_bound, check.cancel));
    // Adjusted here, so callers receive the header with the mkv start time already removed.
    header.duration_us = container_duration(header, check.profile->extension);
    if (first_stream(header, MediaStreamKind::Video) == nullptr) {
      return std::unexpected(validation_error(path, "Output has no video stream"));
    }
    const auto measured = QV_TRY(
        measure_showinfo(check.input, path, check.profile->demuxer, check.output_bound, check.cancel, false));
    if (!measured) return std::unexpected(validation_error(path, "Output contains no decoded video frames"));
    // The measurement decoded the selected video stream completely, under
    // the same stop-at-the-first-error rule, so the full decode reads only
    // the other video streams and the sound; with none there is no run.
    const auto count = [&](MediaStreamKind kind) {
      // Attached pictures such as cover art are left out, matching the capital V in the maps
      // below, which skips them too.
      return std::ranges::count_if(header.streams, [&](const MediaStream& s) { return s.kind == kind && !s.attached_pic; });
    };
    // The caller's measure of the sound decodes the one sound stream whole
    // under the same rule: with no other stream left, it is that decode.
    const auto audio_streams = count(MediaStreamKind::Audio);
    // With two or more sound streams the caller's measurement covers just the first, so the full
    // decode still has to run.
    const bool served_by_sound_measure = sound_measured_after && audio_streams == 1;
    if (count(MediaStreamKind::Video) > 1 || (audio_streams > 0 && !served_by_sound_measure)) {
      ArgumentList args = QV_TRY(ffmpeg_job_args(check.input, path, check.profile->demuxer, std::nullopt, "error"));
      // Selects every real video stream, takes the already decoded first one away again, and adds
      // all sound; the "?" lets a file without sound pass. Only success matters here, so the
      // captured output is dropped.
      append_args(args, {"-map", "0:V", "-map", "-0:V:0", "-map", "0:a?", "-f", "null", "-"});
      const MediaPathBound only[] = {{path, check.output_bound}};
      QV_TRY(run_ffmpeg_media(check.input, args, only, check.cancel));
    }
    return VerifiedVideo{std::move(header), *measured};
  }();
  if (!verified) return std::unexpected(as_validation(verified.error()));
  return verified;
}

core::Result<void> verify_video_tool_output(const VideoOutputCheck& check, const VideoToolExpectations& expected,
                                            const std::filesystem::path& path) {
  // Passing check_audio_end promises that the sound is measured further down. If that measurement
  // is removed or made conditional, a single sound stream would no longer be decoded at all.
  const VerifiedVideo video = QV_TRY(verify_video_output(check, path, expected.check_audio_end));
  const std::uint64_t expected_us = expected.expected_duration_us;
  // Saturates instead of overflowing, and the max with 1 avoids dividing by zero when the
  // percentage is 0.
  const std::uint64_t scaled =
      expected_us > UINT64_MAX / std::max<std::uint64_t>(expected.tolerance_percent, 1) ? UINT64_MAX
                                                                                        : expected_us * expected.tolerance_percent;
  // The tolerance never drops below 10 ms: 2 percent of 60000000 us is 1200000, but 2 percent of
  // 300000 is 6000 and is raised to 10000.
  QV_TRY(check_video_duration(path, expected_us, video.measurement.duration_us,
                              std::max<std::uint64_t>(10000, scaled / 100)));
  if (expected.check_audio_end) {
    const auto audio =
        QV_TRY(measure_showinfo(check.input, path, check.profile->demuxer, check.output_bound, check.cancel, true));
    if (!audio) return std::unexpected(validation_error(path, "Output contains no decoded audio frames"));
    QV_TRY(check_audio_end_alignment(path, video.measurement, *audio));
  }
  if (expected.expect_no_audio &&
      std::ranges::any_of(video.header.streams, [](const MediaStream& s) { return s.kind == MediaStreamKind::Audio; })) {
    return std::unexpected(validation_error(path, "Output still contains audio"));
  }
  if (expected.check_display) {
    const MediaStream* stream = first_stream(video.header, MediaStreamKind::Video);
    if (stream == nullptr) return std::unexpected(validation_error(path, "Output has no video"));
    const auto size = QV_TRY(video_display_size(*stream, path));
    if (size != std::pair{expected.expected_display_width, expected.expected_display_height}) {
      return std::unexpected(validation_error(path, "Unexpected output display size"));
    }
  }
  if (expected.source_size) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
      return std::unexpected(
          core::error_from_io("measure compressed video", path, core::IoError::from_errno(ec.value()), true));
    }
    // Equal size fails as well: when a source size is given, the output has to be strictly
    // smaller.
    if (size >= *expected.source_size) {
      return std::unexpected(validation_error(path, "This video is already about as small as it can get."));
    }
  }
  return {};
}

core::Result<void> verify_trimmed_video(const VideoOutputCheck& check, const TrimExpectations& expected,
                                        const std::filesystem::path& path) {
  // As in verify_video_tool_output, the flag commits this function to the sound measurement below.
  const VerifiedVideo video = QV_TRY(verify_video_output(check, path, expected.source_has_audio));
  QV_TRY(check_video_duration(path, expected.expected_duration_us, video.measurement.duration_us, expected.tolerance_us));
  if (expected.source_has_audio) {
    const auto audio =
        QV_TRY(measure_showinfo(check.input, path, check.profile->demuxer, check.output_bound, check.cancel, true));
    if (!audio) return std::unexpected(validation_error(path, "Missing output audio"));
    // The trim tolerance goes in as the picture frame allowance, so it helps only when the sound
    // ends after the picture. Sound that ends first gets no extra.
    QV_TRY(check_audio_end_alignment(path, video.measurement, *audio, expected.tolerance_us));
  }
  return {};
}

core::OutputValidator new_video_tool_validator(VideoOutputCheck check, VideoToolExpectations expected) {
  return new_video_validator<VideoToolExpectations>(std::move(check), expected, verify_video_tool_output);
}

core::OutputValidator new_trimmed_video_validator(VideoOutputCheck check, TrimExpectations expected) {
  return new_video_validator<TrimExpectations>(std::move(check), expected, verify_trimmed_video);
}

std::vector<std::string> video_encode_args(const EncoderProfile& choice, std::uint32_t width, std::uint32_t height,
                                           std::optional<std::uint64_t> bitrate, double frame_rate) {
  std::vector<std::string> args = {"-c:v", std::string(choice.name)};
  // A target bitrate replaces the encoder's usual arguments altogether, so width, height and frame
  // rate have no effect in this branch.
  if (bitrate) {
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-b:v", std::to_string(*bitrate)});
    if (choice.name == "h264_mf") args.insert(args.end(), {"-rate_control", "vbr", "-hw_encoding", "1"});
  } else {
    for (std::string& arg : build_video_encoder_args(choice, width, height, frame_rate)) args.push_back(std::move(arg));
  }
  args.insert(args.end(), {"-c:a", "aac", "-b:a", "160k", "-ac", "2"});
  return args;
}

core::Result<void> video_output_tail_args(ArgumentList& args, Sv muxer, const std::filesystem::path& output,
                                          std::uint64_t output_bound) {
  // These options have to be followed directly by the output path, because FFmpeg applies output
  // options to the next file named; nothing meant for this output may be appended afterwards. "-y"
  // lets FFmpeg write over a file that already exists.
  append_args(args, {"-f", muxer, "-fs", std::to_string(output_bound), "-progress", "pipe:1", "-y"});
  args.push_back(core::text_arg(QV_TRY(ffmpeg_path_arg(output, false, 0))));
  return {};
}

core::Result<std::uint64_t> run_video_job(const MediaInput& input, const ArgumentList& args,
                                          std::span<const MediaPathBound> paths, std::uint64_t expected_us,
                                          core::JobContext& context) {
  std::uint64_t largest = 0;
  const auto on_line = [&](int stream, Sv line) {
    if (stream != 0) return;
    const auto t = parse_progress_out_time(line);
    if (!t) return;
    largest = std::max(largest, *t);
    // Encoding fills the range from 0.5 to 0.79 of the job: 5 s out of an expected 10 s reports
    // 0.645. Output longer than expected stays at 0.79, and an expected duration of 0 is divided
    // as 1.
    const double f = std::min(static_cast<double>(*t) / static_cast<double>(std::max<std::uint64_t>(expected_us, 1)), 1.0) *
                         0.29 + 0.5;
    if (std::isfinite(f)) core::job_report_fraction(context, core::JobStage::Encode, static_cast<float>(std::clamp(f, 0.0, 0.94)));
  };
  const core::CapturedOutput output = QV_TRY(run_ffmpeg_media(input, args, paths, context.cancel, on_line));
  // The captured output is scanned as well, so the returned maximum covers both the live lines and
  // the capture.
  for_each_line(output.stdout, [&](Sv line) {
    if (auto t = parse_progress_out_time(line)) largest = std::max(largest, *t);
  });
  return largest;
}

std::optional<double> param_as_f64(const core::ParamMap& params, Sv key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  if (value == nullptr) return std::nullopt;
  // Integers are tried first, so a whole number given for a fractional parameter is accepted: 2 is
  // read as 2.0.
  if (auto i = value->as_int()) return static_cast<double>(*i);
  return value->as_float();
}

}  // namespace quorvanta::engines::media
