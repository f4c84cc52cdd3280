/*
 * Combines the stream list FFmpeg prints on standard error with the picture size its decoder
 * produces, and uses the same probe to judge a written output. A probe first walks the container
 * through a pinned descriptor, then runs FFmpeg; only a file reported as having no stream to
 * decode takes the plain header run. Validation calls that probe on the output, checks streams and
 * duration, and ends with a full FFmpeg read. MediaInput supplies the limits, deadline and pinned
 * descriptors to every step, and the first failure ends the sequence.
 */
#include "engines/media/header_probe.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engines/media/container_walk.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "engines/media/media_paths.h"
#include "engines/media/preview.h"

namespace quorvanta::engines::media {

namespace {

std::uint32_t scaled_side(double value) {
  const double rounded = std::round(value);
  // Clamping before the cast keeps the value within 32 bits and never yields a zero side: 0.3
  // rounds to 0 and becomes 1.
  return static_cast<std::uint32_t>(std::clamp(rounded, 1.0, 4294967295.0));
}

core::Result<MediaHeader> plain_header_run(const MediaInput& input, const std::filesystem::path& path,
                                           std::string_view demuxer, std::uint64_t bound,
                                           const core::CancelFlag& cancel) {
  ArgumentList args = QV_TRY(ffmpeg_job_args(input, path, demuxer, std::nullopt, "info"));
  // With a duration of 0 and stream copy into the null muxer, FFmpeg opens the file and prints its
  // streams without decoding them. The "info" level above is needed because the stream list is not
  // printed at quieter levels.
  for (const char* arg : {"-t", "0", "-map", "0", "-c", "copy", "-f", "null", "-"}) args.push_back(core::text_arg(arg));
  const auto paths = media_run_paths(path, bound, {});
  const core::CapturedOutput output = QV_TRY(run_ffmpeg_media(input, args, paths, cancel));
  // Only the tail of standard error is kept, so after truncation the start of the stream list may
  // be gone. Parsing the rest could give a header that lacks streams.
  if (output.stderr_truncated) {
    return std::unexpected(append_stderr_tail(media_limit_error(path, "media header exceeded capture bound"), output.stderr));
  }
  return parse_media_header_with_tail(path, output.stderr, input.limits.max_entries);
}

// Decode, argument and input failures of a re-read output are a failed
// validation; limits, cancellation and I/O keep their kind.
core::Error as_validation(core::Error error) {
  if (error.kind == core::ErrorKind::UnsupportedInput || error.kind == core::ErrorKind::DecodeFailed ||
      error.kind == core::ErrorKind::EncodeFailed) {
    error.kind = core::ErrorKind::ValidationFailed;
  }
  return error;
}

bool choice_present(const StreamChoice& choice) { return !std::holds_alternative<StreamOmit>(choice); }

// An omitted stream gives an empty name. The stream check reads the result only when the choice is
// a copy or an encode.
std::string_view expected_codec(const StreamChoice& choice) {
  if (const auto* copy = std::get_if<StreamCopy>(&choice)) return copy->codec;
  if (const auto* encode = std::get_if<StreamEncode>(&choice)) return encode->profile.codec;
  return {};
}

}  // namespace

const MediaStream* first_stream(const MediaHeader& header, MediaStreamKind kind) {
  for (const MediaStream& stream : header.streams) {
    if (stream.kind == kind && !stream.attached_pic) return &stream;
  }
  return nullptr;
}

core::Result<MediaHeader> run_ffmpeg_header_probe(const MediaInput& input, const std::filesystem::path& path,
                                                  std::string_view demuxer, std::uint64_t bound,
                                                  const core::CancelFlag& cancel) {
  auto first = inspect_decoded_video_geometry(input, path, demuxer, cancel, true);
  if (!first) {
    const core::Error& error = first.error();
    // The fallback depends on FFmpeg's message text as well as the error kind. Any other failure,
    // a corrupt video stream for example, is returned instead of being hidden by a header run that
    // decodes nothing.
    if (error.kind == core::ErrorKind::DecodeFailed && error.detail.find("does not contain any stream") != std::string::npos) {
      return plain_header_run(input, path, demuxer, bound, cancel);
    }
    return std::unexpected(std::move(first).error());
  }
  auto parsed = parse_media_header(path, first->stderr, input.limits.max_entries, false);
  if (!parsed) return std::unexpected(append_stderr_tail(std::move(parsed).error(), first->stderr));
  MediaHeader header = std::move(*parsed);
  MediaStream* stream = nullptr;
  for (MediaStream& candidate : header.streams) {
    if (candidate.kind == MediaStreamKind::Video && !candidate.attached_pic) {
      stream = &candidate;
      break;
    }
  }
  // A frame was decoded, so the header must list a video stream that is not an attached picture.
  // If it lists none, the two sources disagree and there is no stream to carry the size.
  if (stream == nullptr) {
    return std::unexpected(append_stderr_tail(media_limit_error(path, "decoded video missing from media header"), first->stderr));
  }
  const std::uint32_t w1 = first->width;
  const std::uint32_t h1 = first->height;
  const double s1 = first->sample_aspect_ratio;
  std::pair<std::uint32_t, std::uint32_t> decoded{w1, h1};
  // Square pixels need no scaling, so one run is enough. Otherwise a second run supplies the size
  // and ratio from which the display size is computed.
  if (s1 == 1.0) {
    stream->width = w1;
    stream->height = h1;
  } else {
    const DecodedGeometry second = QV_TRY(inspect_decoded_video_geometry(input, path, demuxer, cancel, false));
    const double s2 = second.sample_aspect_ratio;
    // Swapped sides between the two runs mean a quarter turn. A square picture looks swapped
    // either way, so there the ratio decides: 720x720 with the same ratio in both runs is not
    // rotated, with different ratios it is.
    const bool rotated = second.width == h1 && second.height == w1 && !(w1 == h1 && s1 == s2);
    if (rotated) {
      // The ratio stretches the width of the second run, which after the turn is the height. With
      // a first run of 576x720, a second of 720x576 and a ratio of 16/15, the height is 720 *
      // 16/15 = 768, giving 576x768.
      decoded = {w1, scaled_side(s2 * static_cast<double>(h1))};
    } else {
      // Without a turn the width is stretched: 720x576 at 16/15 gives 768x576.
      decoded = {scaled_side(s2 * static_cast<double>(w1)), h1};
    }
    // Width and height keep the second run's unstretched size; the stretched one goes into
    // decoded_size.
    stream->width = second.width;
    stream->height = second.height;
  }
  const auto [dw, dh] = decoded;
  // Widened before multiplying, since 65536 x 65536 would wrap to 0 in 32 bits and pass the pixel
  // limit.
  const std::uint64_t pixels = static_cast<std::uint64_t>(dw) * dh;
  if (dw == 0 || dh == 0 || dw > input.limits.max_picture_side || dh > input.limits.max_picture_side ||
      pixels > media_pixel_limit(input.limits.allocation_budget, input.limits.max_picture_side)) {
    return std::unexpected(append_stderr_tail(
        media_limit_error(path, "Video is too large: decoded dimensions exceed decode limits"), first->stderr));
  }
  stream->decoded_size = decoded;
  return header;
}

core::Result<MediaHeader> probe_media_file(const MediaInput& input, const std::filesystem::path& path,
                                           const FormatDescription& format, std::uint64_t bound,
                                           const core::CancelFlag& cancel) {
  {
    // The braces end the walk's context before the FFmpeg run begins. The walk is given the format
    // id and FFmpeg the demuxer, which can differ: "m4a" is walked as "m4a" but read with "mov".
    ContainerWalkContext context;
    context.descriptor = QV_TRY(open_media_input(input, path, bound));
    context.deadline = input.deadline;
    context.path = path;
    context.cancel = cancel;
    context.max_entries = input.limits.max_entries;
    context.max_depth = input.limits.max_depth;
    QV_TRY(inspect_media_container(context, format.id));
  }
  return run_ffmpeg_header_probe(input, path, format.demuxer, bound, cancel);
}

core::Result<void> validate_media_duration_and_streams(const MediaInput& input, const std::filesystem::path& output,
                                                       const FormatDescription& format,
                                                       const StreamSelection& selection,
                                                       std::uint64_t final_out_time_us, std::uint64_t bound,
                                                       const core::CancelFlag& cancel) {
  auto probed = probe_media_file(input, output, format, bound, cancel);
  if (!probed) return std::unexpected(as_validation(std::move(probed).error()));
  const MediaHeader& header = *probed;

  // Requires exactly one stream of a chosen kind, with the expected codec, and none of an omitted
  // kind. Attached pictures count here, unlike in first_stream, so a cover image fails an output
  // whose video was omitted.
  const auto check_kind = [&](MediaStreamKind kind, const StreamChoice& choice) -> core::Result<void> {
    std::vector<const MediaStream*> streams;
    for (const MediaStream& stream : header.streams) {
      if (stream.kind == kind) streams.push_back(&stream);
    }
    const bool present = choice_present(choice);
    const bool ok = present ? (streams.size() == 1 && streams.front()->codec == expected_codec(choice)) : streams.empty();
    if (ok) return {};
    return std::unexpected(media_error_with_message(
        core::ErrorKind::ValidationFailed, "validate media streams", output,
        fmt::format("unexpected {} streams or codec; stderr tail: {}", media_stream_kind_name(kind), header.banner)));
  };
  QV_TRY(check_kind(MediaStreamKind::Video, selection.video));
  QV_TRY(check_kind(MediaStreamKind::Audio, selection.audio));

  // Allows one percent of the run's length but at least half a second, in microseconds: 10 s
  // allows 500000, 120 s allows 1200000. The two meet at 50 s.
  const std::uint64_t tolerance = std::max<std::uint64_t>(final_out_time_us / 100, 500000);
  // A header without a duration fails. The smaller value is subtracted from the larger because
  // both are unsigned and a negative difference would wrap.
  const bool duration_ok = header.duration_us.has_value() &&
                           (*header.duration_us > final_out_time_us ? *header.duration_us - final_out_time_us
                                                                    : final_out_time_us - *header.duration_us) <= tolerance;
  if (!duration_ok) {
    return std::unexpected(media_error_with_message(
        core::ErrorKind::ValidationFailed, "validate media duration", output,
        fmt::format("output header duration {} differs from final out_time_us {}; stderr tail: {}",
                    header.duration_us ? fmt::format("Some({})", *header.duration_us) : std::string("None"),
                    final_out_time_us, header.banner)));
  }

  auto args = ffmpeg_job_args(input, output, format.demuxer, std::nullopt, "error");
  if (!args) return std::unexpected(as_validation(std::move(args).error()));
  args->push_back(core::text_arg("-map"));
  args->push_back(core::text_arg("0"));
  // Copied streams are only read packet by packet. Encoded ones get no codec option, so FFmpeg
  // decodes them and a damaged encode shows up as an error. No time limit is given, so the read
  // runs to the end of the file.
  if (std::holds_alternative<StreamCopy>(selection.video)) {
    args->push_back(core::text_arg("-c:v"));
    args->push_back(core::text_arg("copy"));
  }
  if (std::holds_alternative<StreamCopy>(selection.audio)) {
    args->push_back(core::text_arg("-c:a"));
    args->push_back(core::text_arg("copy"));
  }
  for (const char* arg : {"-f", "null", "-"}) args->push_back(core::text_arg(arg));
  const auto paths = media_run_paths(output, bound, {});
  auto read = run_ffmpeg_media(input, *args, paths, cancel);
  if (!read) return std::unexpected(as_validation(std::move(read).error()));
  return {};
}

}  // namespace quorvanta::engines::media
