/*
 * Cuts a time range out of an audio file with FFmpeg and checks the result against figures worked
 * out beforehand. run_audio_trim validates the range, may narrow it with a silencedetect pass,
 * runs the cut into a staged file and attaches a validator that holds a TrimCheck. The cut filter
 * and the expected frame count share one second-to-sample rounding, which is what allows an exact
 * comparison for sample-exact formats. For other formats the duration tolerance has to absorb the
 * codec's framing.
 */
#include "engines/media/audio_trim.h"

#include <cmath>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/output/staging.h"
#include "engines/media/audio_runs.h"
#include "engines/media/audio_track.h"
#include "engines/media/decimal_text.h"
#include "engines/media/ffmpeg_media.h"
#include "engines/media/media_error.h"
#include "engines/media/media_tools.h"
#include "engines/media/trim_range.h"

namespace quorvanta::engines::media {

namespace {

using Sv = std::string_view;

constexpr Sv kRunAudioTool = "run audio tool";
constexpr std::uint64_t kTrimDurationToleranceUs = 10000;

core::Error tool_error(core::ErrorKind kind, const std::filesystem::path& path, Sv detail) {
  return media_error(kind, kRunAudioTool, path, detail);
}

void append(ArgumentList& args, std::initializer_list<Sv> texts) {
  for (const Sv text : texts) args.push_back(core::text_arg(text));
}

std::uint64_t rounded_us(double seconds) {
  const double us = std::round(seconds * 1000000.0);
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(us > 0)) return 0;
  // As a double this constant is 2^64, the first value that no longer fits. Casting it or anything
  // larger would be undefined behaviour.
  if (us >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(us);
}

// Carries the expectations from the job to the time of validation. It owns its TrimCheck, since
// run_audio_trim has returned by then, and it works from the path, not from the descriptor or
// limits it is passed.
class TrimValidator final : public core::FileValidator {
 public:
  explicit TrimValidator(TrimCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    return verify_lossless_trim(check_, path);
  }

 private:
  TrimCheck check_;
};

// Lines of the diagnostics, ended by CR or LF: a status line ends in CR and
// the detector's next line follows it on the same LF-ended line.
template <class Visit>
void for_each_diagnostic_line(Sv text, Visit visit) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    visit(text.substr(0, end));
    // With no line end left, the substr above has already handed over the whole rest, so the last
    // line is visited even when it is unterminated.
    if (end == Sv::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

// The result divided by the sample rate is the frame time given to the range check and, for lossy
// output, added to the duration tolerance. An MP3 at 44100 Hz gives 1152 / 44100, about 26 ms.
std::uint32_t trim_frame_length(Sv format_id, const AudioStreamFacts& facts) {
  if (format_id == "mp3") return facts.sample_rate >= 32000 ? 1152 : 576;
  if (format_id == "m4a" && facts.codec != "alac") return 1024;
  return 1;
}

// Takes silence touching the start as the lead-in and silence still open at the end as the tail;
// pauses in between are ignored. For a length of 10 with silence from 0 to 1.5, 4 to 5 and 8 to
// 10, leading_end becomes 1.5, the middle pause opens and closes, and the last stays open with
// last_start 8, so the span is 1.5 to 8.
std::optional<SoundSpan> find_sound_span(Sv diagnostics, double length, std::uint32_t rate) {
  const double one_sample = 1.0 / rate;
  const double tail_threshold = length - one_sample;
  double leading_end = 0;
  double last_start = 0;
  bool open = false;
  const std::string text = core::utf8_lossy(diagnostics);
  for_each_diagnostic_line(text, [&](Sv line) {
    // The detector's own prefix is required, so a tag that happens to contain "silence_start: " is
    // not read as a measurement.
    if (!line.starts_with("[Parsed_silencedetect_") && !line.starts_with("[silencedetect ")) return;
    if (auto start = parse_number_after(line, "silence_start: ")) {
      open = true;
      last_start = *start;
    }
    if (auto end = parse_number_after(line, "silence_end: ")) {
      // Silence that begins within the first sample counts as leading; a later one must not move
      // the start.
      if (open && last_start < one_sample) leading_end = *end;
      // An end that reaches the last sample leaves the silence open, so the result is the same
      // whether or not the detector reports an end at the close of the stream.
      if (*end < tail_threshold) open = false;
    }
  });
  const SoundSpan span{leading_end, open ? last_start : length};
  // A wholly silent range gives a span of zero or negative length, for instance 10 to 0, and lands
  // here.
  if (span.end - span.start <= one_sample) return std::nullopt;
  return span;
}

std::uint64_t seconds_to_samples(double seconds, std::uint32_t rate) {
  const double samples = std::round(seconds * rate);
  if (!(samples > 0)) return 0;
  if (samples >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(samples);
}

std::string trim_cut_filter(bool sample_exact, double start, double end, std::uint32_t rate) {
  if (sample_exact) {
    // atrim keeps the original timestamps, so asetpts shifts the kept part to begin at zero.
    // Sample numbers avoid a second rounding of seconds inside the filter.
    return fmt::format("atrim=start_sample={}:end_sample={},asetpts=PTS-STARTPTS", seconds_to_samples(start, rate),
                       seconds_to_samples(end, rate));
  }
  return fmt::format("atrim=start={}:end={},asetpts=PTS-STARTPTS", shortest_decimal(start), shortest_decimal(end));
}

// Decodes the whole staged file first, as both the stream facts and the measured duration come
// from that run. The title, the representation and the frame count are compared next where the
// check asks for them, and the duration last.
core::Result<void> verify_lossless_trim(const TrimCheck& check, const std::filesystem::path& staged) {
  const DecodedAudioRun decoded = QV_TRY(run_ffmpeg_decode_audio(
      check.input, staged, check.output->description(), check.output_bound, check.cancel,
      core::ErrorKind::ValidationFailed));
  const AudioStreamFacts facts = QV_TRY(read_audio_stream_facts(staged, decoded.stderr, check.entry_bound));
  if (check.check_title) {
    const TrackMetadataExport exported = QV_TRY(export_track_metadata(check.input, staged, *check.output, check.cancel));
    if (exported.title != check.expected_title) {
      return std::unexpected(tool_error(core::ErrorKind::ValidationFailed, staged, "Trim changed the audio track title"));
    }
  }
  if (check.lossless) {
    const auto stripped = [](const std::optional<std::string>& format) {
      return format ? std::optional<std::string>(strip_planar_suffix(*format)) : std::nullopt;
    };
    // The codec is compared just for ALAC. A missing expected bit depth accepts whatever was
    // found, while a missing sample format must be missing on both sides.
    const bool same = (check.encoder != "alac" || facts.codec == "alac") && facts.sample_rate == check.sample_rate &&
                      facts.channels == check.expected_channels &&
                      stripped(facts.sample_format) == stripped(check.expected_sample_format) &&
                      (!check.expected_bits || facts.bits_per_sample == check.expected_bits);
    if (!same) {
      return std::unexpected(tool_error(core::ErrorKind::ValidationFailed, staged,
                                        "Lossless trim changed the sample rate, channels or sample representation"));
    }
    QV_TRY(check_trim_sample_count(check.input, staged, *check.output, check.count_channels, check.expected_frames,
                                   check.cancel));
  }
  const std::uint64_t decoded_us = decoded.decoded_us;
  // Subtracting the smaller from the larger keeps the unsigned difference from wrapping.
  const std::uint64_t difference =
      decoded_us > check.expected_us ? decoded_us - check.expected_us : check.expected_us - decoded_us;
  // AAC at 44100 Hz has frames of 23220 us, which makes the tolerance 33220 us; sample-exact
  // output has a frame_us of 0 and gets 10000 us.
  const std::uint64_t tolerance = kTrimDurationToleranceUs + check.frame_us;
  if (difference > tolerance) {
    return std::unexpected(media_error_with_message(
        core::ErrorKind::ValidationFailed, kRunAudioTool, staged,
        fmt::format("Trimmed audio duration {} us differs from {} us (tolerance {} us)", decoded_us,
                    check.expected_us, tolerance)));
  }
  return {};
}

core::Result<core::EngineOutput> run_audio_trim(const MediaEngineState& engine, const core::PlannedJob& job,
                                                core::JobContext& context, AudioToolInput tool) {
  const core::IntakeRecord& source = *tool.source;
  const AudioFormatProfile& profile = *tool.input_profile;
  const AudioStreamFacts& facts = tool.facts;
  const core::FfmpegCapabilities& snapshot = engine.ffmpeg->capabilities;
  const core::EngineLimits& bounds = context.engine_limits;
  const Sv format_id = profile.id;
  const std::uint32_t rate = facts.sample_rate;

  const double frame_seconds = static_cast<double>(trim_frame_length(format_id, facts)) / rate;
  const auto [requested_start, requested_end] =
      QV_TRY(validate_trim_range(job.params, tool.decoded_us, "audio", source.path, frame_seconds));
  double start = requested_start;
  double end = requested_end;

  const core::ParamValue* silence_param = core::params_lookup(job.params, "remove_silence");
  const bool remove_silence = silence_param != nullptr && silence_param->as_bool().value_or(false);
  if (remove_silence) {
    // silencedetect logs its findings at info level, so the "error" level used for the cut would
    // hide them.
    ArgumentList pass = QV_TRY(ffmpeg_base_args(
        tool.media, source.path, AudioInputDescription{std::string(profile.id), std::string(profile.demuxer)}, "info"));
    append(pass, {"-af",
                  fmt::format("atrim=start={}:end={},asetpts=PTS-STARTPTS,silencedetect=noise=-50dB:d={}",
                              shortest_decimal(start), shortest_decimal(end), shortest_decimal(std::min(end - start, 0.2))),
                  "-f", "null", "-"});
    const auto paths = media_run_paths(source.path, tool.media.limits.input_byte_bound, std::span<const MediaPathBound>());
    const core::CapturedOutput captured = QV_TRY(run_ffmpeg_media(tool.media, pass, paths, context.cancel));
    // A lost line could hold a silence boundary, so cut-off diagnostics fail the job instead of
    // moving the cut.
    if (captured.stderr_truncated) {
      return std::unexpected(media_limit_error(source.path, "silence diagnostics exceeded capture bound"));
    }
    const auto span = find_sound_span(captured.stderr, end - start, rate);
    if (!span) return std::unexpected(tool_error(core::ErrorKind::UnsupportedInput, source.path, "This part is silent."));
    // Both offsets are relative to the old start, so end has to be computed before start changes.
    // A range from 5 to 15 with a span of 1.5 to 8 becomes 6.5 to 13.
    end = start + span->end;
    start = start + span->start;
  }

  const std::string encoder = QV_TRY(pick_lossless_encoder(profile, facts, snapshot, source.path));
  const bool sample_exact = format_id == "wav" || format_id == "flac" || encoder == "alac";
  const std::uint64_t start_sample = seconds_to_samples(start, rate);
  const std::uint64_t end_sample = seconds_to_samples(end, rate);
  // Subtracts rounded positions, as the filter does. Rounding the duration instead could differ by
  // one sample.
  const std::uint64_t expected_frames = end_sample > start_sample ? end_sample - start_sample : 0;
  // Also guards the dereference of facts.channels when the TrimCheck is filled.
  if (!facts.channels || *facts.channels < 1 || *facts.channels > 64) {
    return std::unexpected(
        tool_error(core::ErrorKind::InvalidOptions, source.path, "Cannot retain this audio channel layout"));
  }

  ArgumentList args = QV_TRY(ffmpeg_job_args(tool.media, source.path, profile.demuxer, std::nullopt, "error"));
  if (format_id == "flac" || encoder == "alac") {
    if (!facts.sample_format) {
      return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, source.path, "Missing lossless sample format"));
    }
    // FLAC and ALAC need the sample format and depth spelled out; for WAV the PCM encoder name
    // already fixes them.
    append_lossless_sample_args(args, facts);
  }
  // Tags are copied both for the file and for the first audio stream. Chapters are dropped because
  // their times belong to the uncut file, and a note reports them later.
  append(args, {"-map", "0:a:0", "-map_metadata", "0", "-map_metadata:s:a:0", "0:s:a:0", "-map_chapters", "-1", "-af",
                trim_cut_filter(sample_exact, start, end, rate), "-c:a", encoder});
  if (format_id != "wav" && encoder != "alac") {
    for (const Sv arg : profile.encoder_args) append(args, {arg});
  }
  if (format_id != "wav") {
    for (const std::uint64_t index : facts.cover_art_streams) append(args, {"-map", fmt::format("0:{}", index)});
    append(args, {"-c:v", "copy", "-disposition:v", "attached_pic"});
  }
  // ALAC output is checked against the source rate, so it bypasses the snapping applied to the
  // other formats.
  append(args, {"-ar", std::to_string(encoder == "alac" ? rate : snap_m4a_sample_rate(format_id, rate)), "-threads",
                "1"});
  const auto format = core::canonical_format_id(format_id);
  if (!format) return std::unexpected(tool_error(core::ErrorKind::InvalidOptions, source.path, "Missing audio format"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format->as_str()));
  staged.file.close_handle();
  const std::filesystem::path staged_path = staged.file.path();
  // Must run before the output tail, because it may append the brand and title options, and FFmpeg
  // applies options to the output named after them.
  const std::string muxer = QV_TRY(pick_titled_audio_muxer(snapshot, profile, source.path, context.job_notes, args, facts));
  const bool titled_m4a = format_id == "m4a" && muxer == "mp4";
  QV_TRY(append_audio_output_tail(args, muxer, staged_path, bounds.max_output_bytes));

  const std::uint64_t expected_us = rounded_us(end - start);
  // Copied now, because tool.media is moved into the TrimCheck by the same initializer that uses
  // this bound.
  const std::uint64_t entry_bound = tool.media.limits.max_entries;
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  const auto on_line = [&](int stream, Sv line) {
    if (stream != 0) return;
    const auto value = parse_progress_out_time(line);
    if (!value) return;
    const float fraction = audio_encode_progress(*value, expected_us);
    // A fraction that is NaN or infinite is not reported.
    if (std::isfinite(fraction)) core::job_report_fraction(context, core::JobStage::Encode, fraction);
  };
  const MediaPathBound outputs[] = {{staged_path, bounds.max_output_bytes}};
  const auto paths = media_run_paths(source.path, tool.media.limits.input_byte_bound, outputs);
  QV_TRY(run_ffmpeg_media(tool.media, args, paths, context.cancel, on_line));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));

  // Names the range the user asked for; what silence removal took off it gets a note of its own. A
  // 10 s request cut to 6.5 s reports 3.5 s removed.
  push_report_note(context.job_notes, trim_kept_note(requested_start, requested_end), core::ReportNoteCode::Other);
  push_chapters_note(context.job_notes, facts.chapter_count);
  if (remove_silence) {
    const double removed = (requested_end - requested_start) - (end - start);
    push_report_note(context.job_notes, fmt::format("Removed {:.1f} s of silence", removed),
                     core::ReportNoteCode::Other);
  }
  TrimCheck check{.input = std::move(tool.media),
                  .encoder = encoder,
                  .expected_title = facts.title,
                  .expected_sample_format = facts.sample_format,
                  .expected_channels = facts.channels,
                  .expected_bits = facts.bits_per_sample,
                  .output = tool.input_profile,
                  .cancel = context.cancel,
                  .output_bound = bounds.max_output_bytes,
                  .entry_bound = entry_bound,
                  .expected_frames = expected_frames,
                  .expected_us = expected_us,
                  .sample_rate = rate,
                  .count_channels = *facts.channels,
                  .check_title = titled_m4a,
                  .lossless = sample_exact,
                  .frame_us = sample_exact ? 0 : rounded_us(frame_seconds)};
  // The checks do not run here. They travel with the staged file and happen when its validator is
  // called.
  staged.validator = core::CustomValidator{std::make_shared<const TrimValidator>(std::move(check))};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::media
