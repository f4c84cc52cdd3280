/*
 * Runs FFmpeg on audio, either to measure how much of an input really decodes or to encode it into
 * a target format. Both runs build an argument list on ffmpeg_base_args, have FFmpeg write
 * progress to its standard output, and read out_time values from those lines while it works. The
 * decode run keeps the largest value as the measured duration, and the encode run turns the values
 * into job progress. Byte bounds for the files involved go to the runner through media_run_paths.
 */
#include "engines/media/audio_runs.h"

#include <algorithm>
#include <cmath>

#include "core/error/utf8.h"
#include "engines/media/container_walk.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/input_pinning.h"
#include "engines/media/media_error.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

namespace {

void append(ArgumentList& args, std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) args.push_back(core::text_arg(text));
}

// Takes the maximum found so far and returns it unchanged if no line has a larger value. Lines
// without an out_time are ignored, and a last line without a newline is still read.
std::uint64_t largest_out_time(std::string_view text, std::uint64_t largest) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (auto value = parse_progress_out_time(text.substr(0, end))) largest = std::max(largest, *value);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return largest;
}

}  // namespace

core::Result<DecodedAudioRun> run_ffmpeg_decode_audio(const MediaInput& input, const std::filesystem::path& path,
                                                      const FormatDescription& format, std::uint64_t bound,
                                                      const core::CancelFlag& cancel, core::ErrorKind kind) {
  {
    // The container is inspected in its own scope before FFmpeg is started. A failure here returns
    // early, and the walk context is gone by the time the decoder runs.
    ContainerWalkContext context;
    context.descriptor = QV_TRY(open_media_input(input, path, bound));
    context.deadline = input.deadline;
    context.path = path;
    context.cancel = cancel;
    context.max_entries = input.limits.max_entries;
    context.max_depth = input.limits.max_depth;
    QV_TRY(inspect_media_container(context, format.id));
  }
  ArgumentList args = QV_TRY(ffmpeg_base_args(
      input, path, AudioInputDescription{std::string(format.id), std::string(format.demuxer)}, "info"));
  // Decodes to PCM and discards the result through the null muxer, so no output file is written
  // and only the progress and the log remain.
  append(args, {"-c:a", "pcm_s16le", "-threads", "1", "-progress", "pipe:1", "-f", "null", "-"});
  std::uint64_t largest = 0;
  const auto on_line = [&largest](int stream, std::string_view line) {
    if (stream != 0) return;
    if (auto value = parse_progress_out_time(line)) largest = std::max(largest, *value);
  };
  const auto paths = media_run_paths(path, bound, {});
  auto run = run_ffmpeg_media(input, args, paths, cancel, on_line);
  if (!run) {
    core::Error error = std::move(run).error();
    // The decode run produces no encoded file, so an EncodeFailed from the shared runner is
    // renamed to the kind the caller asked for. Other kinds, such as a cancellation, keep their
    // meaning.
    if (error.kind == core::ErrorKind::EncodeFailed) error.kind = kind;
    return std::unexpected(std::move(error));
  }
  const std::string text = core::utf8_lossy(run->stderr);
  // Checked before the duration, so an encrypted input is reported as unsupported even when
  // nothing was decoded.
  if (stderr_mentions_encryption(lower_ascii(text))) {
    return std::unexpected(media_error_with_message(core::ErrorKind::UnsupportedInput, "decode audio", path,
                                                    "encrypted/password-protected audio is unsupported; stderr tail: " + text));
  }
  // Scans the collected output again, starting from the live maximum. Seeing a line twice does no
  // harm, because values are compared and not added.
  largest = largest_out_time(run->stdout, largest);
  if (largest == 0) {
    return std::unexpected(media_error_with_message(kind, "measure decoded audio duration", path,
                                                    "missing positive out_time_us; stderr tail: " + text));
  }
  return DecodedAudioRun{std::move(run->stderr), largest};
}

core::Result<ArgumentList> audio_encode_args(const MediaInput& input, const std::filesystem::path& input_path,
                                             const FormatDescription& source, const std::filesystem::path& output_path,
                                             const AudioFormatProfile& target, std::string_view muxer,
                                             std::uint64_t output_bound) {
  ArgumentList args = QV_TRY(ffmpeg_base_args(
      input, input_path, AudioInputDescription{std::string(source.id), std::string(source.demuxer)}, "error"));
  // Tags are taken from the container and also from the first audio stream, since formats such as
  // Ogg keep them on the stream.
  append(args, {"-map_metadata", "0", "-map_metadata", "0:s:a:0", "-c:a", target.encoder});
  for (const std::string_view arg : target.encoder_args) args.push_back(core::text_arg(arg));
  const std::string bound = std::to_string(output_bound);
  append(args, {"-threads", "1", "-f", muxer, "-fs", bound, "-progress", "pipe:1", "-y"});
  // Must come last, because FFmpeg applies output options to the file name that follows them.
  args.push_back(core::text_arg(QV_TRY(ffmpeg_path_arg(output_path, false, 0))));
  return args;
}

float audio_encode_progress(std::uint64_t out_time_us, std::uint64_t source_us) {
  // Summed in double so that the end of the run reaches 0.79 itself.
  const double ratio = source_us == 0 ? 1.0 : static_cast<double>(out_time_us) / static_cast<double>(source_us);
  // Encoding covers the part of the job from 0.5 to 0.79. With 30 s of 60 s written the value is
  // 0.5 + 0.29 * 0.5 = 0.645. A source length of 0 counts as complete, which avoids the division,
  // and times beyond the source stay at 0.79.
  const auto value = static_cast<float>(0.5 + 0.29 * std::min(ratio, 1.0));
  return std::clamp(value, 0.0F, 0.94F);
}

core::Result<void> run_ffmpeg_audio_encode(const MediaInput& input, const std::filesystem::path& input_path,
                                           const FormatDescription& source, const std::filesystem::path& output_path,
                                           const AudioFormatProfile& target, std::string_view muxer,
                                           std::uint64_t source_us, core::JobContext& context) {
  // One limit serves twice: as the -fs size at which FFmpeg stops writing, and as the bound for
  // the output path handed to the runner.
  const std::uint64_t output_bound = context.engine_limits.max_output_bytes;
  const ArgumentList args =
      QV_TRY(audio_encode_args(input, input_path, source, output_path, target, muxer, output_bound));
  const auto on_line = [&](int stream, std::string_view line) {
    if (stream != 0) return;
    const auto value = parse_progress_out_time(line);
    if (!value) return;
    const float fraction = audio_encode_progress(*value, source_us);
    if (std::isfinite(fraction)) core::job_report_fraction(context, core::JobStage::Encode, fraction);
  };
  const MediaPathBound outputs[] = {{output_path, output_bound}};
  const auto paths = media_run_paths(input_path, input.limits.input_byte_bound, outputs);
  // Only failure matters here. The captured output is dropped, and errors keep the kind the runner
  // gave them, unlike in the decode run.
  QV_TRY(run_ffmpeg_media(input, args, paths, context.cancel, on_line));
  return {};
}

}  // namespace quorvanta::engines::media
