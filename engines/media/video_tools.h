// The video tools' shared part: every source clip measured before it is
// used (display size, first frame time, decoded duration), the one
// single-output FFmpeg pipeline of compress, change speed, join and remove
// audio, and the checks that re-read a produced video before the framework
// publishes it.
//
// Pure helpers are safe anywhere; the runs belong to the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/engine.h"
#include "core/error/result.h"
#include "core/job/job_context.h"
#include "engines/media/encoder_choice.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/format_profiles.h"
#include "engines/media/media_engine.h"
#include "engines/media/media_header.h"
#include "engines/media/media_input.h"
#include "engines/media/media_paths.h"

namespace quorvanta::engines::media {

// A failure of a video tool: operation "run video tool", the path given.
core::Error video_tool_error(core::ErrorKind kind, const std::filesystem::path& path, std::string_view detail);
// The same of kind InvalidOptions.
core::Error video_options_error(const std::filesystem::path& path, std::string_view detail);

void append_args(ArgumentList& args, std::initializer_list<std::string_view> texts);
void append_args(ArgumentList& args, const std::vector<std::string>& texts);

// The row of a three-letter video format id; anything else is "Expected an
// MP4, MOV or MKV video".
core::Result<const VideoFormatProfile*> lookup_container_profile(std::string_view format_id,
                                                                 const std::filesystem::path& path);

// The size a player shows: the decoded size when the header has one, else
// the coded size with the sample aspect ratio and a quarter turn applied.
core::Result<std::pair<std::uint32_t, std::uint32_t>> video_display_size(const MediaStream& stream,
                                                                         const std::filesystem::path& path);

struct ShowinfoState {
  std::uint64_t last_out_time_us = 0;
  std::optional<std::int64_t> first_pts_us;
  std::optional<std::uint64_t> audio_sample_rate;
  std::optional<std::uint64_t> max_samples_per_frame;
};

struct ShowinfoMeasurement {
  std::optional<std::uint64_t> audio_sample_rate;
  std::optional<std::uint64_t> max_samples_per_frame;
  std::uint64_t duration_us = 0;
  std::int64_t first_pts_us = 0;
  std::uint64_t last_out_time_us = 0;
};

// The number after the first `key` of `line`, up to the next white space.
std::optional<double> showinfo_field_value(std::string_view line, std::string_view key);
// One line of standard output (progress) or standard error (showinfo).
void parse_showinfo_line(ShowinfoState& state, bool from_stderr, std::string_view line);
// The measurement the state gives, if any.
std::optional<ShowinfoMeasurement> showinfo_measurement(const ShowinfoState& state);

// Decodes the file's first video (or audio) stream into the null muxer and
// reads its first frame time and its end. `times_only` is for a file whose
// decoded pictures nothing else relies on (a source being measured, our own
// intermediate), never for an output check: the picture is then decoded
// without its deblocking filter, which yields the same frames and times at
// about a sixth less work. With `keyframe_lines` (video only) the same
// decode also lists the keyframes: their showinfo lines, with times counted
// from the first frame, are appended to it.
core::Result<std::optional<ShowinfoMeasurement>> measure_showinfo(const MediaInput& input,
                                                                  const std::filesystem::path& path,
                                                                  std::string_view demuxer, std::uint64_t bound,
                                                                  const core::CancelFlag& cancel, bool audio,
                                                                  bool times_only = false,
                                                                  std::string* keyframe_lines = nullptr);

// The measured duration, else the container's with a note, else an error.
core::Result<std::uint64_t> measured_or_container_duration(const std::filesystem::path& path, std::string_view label,
                                                           const std::optional<ShowinfoMeasurement>& measurement,
                                                           std::optional<std::uint64_t> container_us,
                                                           std::vector<core::ReportNote>& notes);

// An mkv container's duration counts from its start time.
std::optional<std::uint64_t> container_duration(const MediaHeader& header, std::string_view profile_id);

core::Result<void> check_video_duration(const std::filesystem::path& path, std::uint64_t expected_us,
                                        std::uint64_t measured_us, std::uint64_t tolerance_us);
// The two ends on the file's timeline: one audio frame apart at most, plus
// the sound's lead over the picture (a container's kept priming, up to one
// frame) and, when the sound ends later, `picture_frame_us` for a cut inside
// the picture's last frame.
// `sound_short_us` more is allowed when the sound ends first: a source whose
// sound stops before its picture keeps that gap where its sound is copied.
core::Result<void> check_audio_end_alignment(const std::filesystem::path& path, const ShowinfoMeasurement& video,
                                             const ShowinfoMeasurement& audio, std::uint64_t picture_frame_us = 0,
                                             std::uint64_t sound_short_us = 0);

struct VideoClip {
  MediaHeader header;
  std::filesystem::path path;
  const VideoFormatProfile* profile = nullptr;
  std::uint64_t duration_us = 0;
  std::int64_t first_pts_us = 0;
  std::uint32_t display_width = 0;
  std::uint32_t display_height = 0;
  double frame_rate = 0;
  // The keyframes' showinfo lines, listed by the measuring decode for a split.
  std::string keyframe_lines;
};

bool clip_has_audio(const VideoClip& clip);

struct VideoToolExpectations {
  std::optional<std::uint64_t> source_size;
  std::uint64_t expected_duration_us = 0;
  std::uint64_t tolerance_percent = 0;
  bool check_display = false;
  std::uint32_t expected_display_width = 0;
  std::uint32_t expected_display_height = 0;
  bool expect_no_audio = false;
  bool check_audio_end = false;
};

struct TrimExpectations {
  std::uint64_t expected_duration_us = 0;
  std::uint64_t tolerance_us = 0;
  bool source_has_audio = false;
};

// What a video validator reads the output with.
struct VideoOutputCheck {
  MediaInput input;
  const VideoFormatProfile* profile = nullptr;
  core::CancelFlag cancel;
  std::uint64_t output_bound = 0;
  // The file the user chose, named in failures in place of the hidden
  // staged file.
  std::filesystem::path source;
};

// `error` with every mention of the staged file `staged` replaced by `source`.
core::Error name_source_for_staged(core::Error error, const std::filesystem::path& staged,
                                   const std::filesystem::path& source);

struct VerifiedVideo {
  MediaHeader header;
  ShowinfoMeasurement measurement;
};

// `sound_measured_after`: the caller measures the output's sound next
// (measure_showinfo); with one sound stream that run is its full decode.
core::Result<VerifiedVideo> verify_video_output(const VideoOutputCheck& check, const std::filesystem::path& path,
                                                bool sound_measured_after = false);
core::Result<void> verify_video_tool_output(const VideoOutputCheck& check, const VideoToolExpectations& expected,
                                            const std::filesystem::path& path);
core::Result<void> verify_trimmed_video(const VideoOutputCheck& check, const TrimExpectations& expected,
                                        const std::filesystem::path& path);

// An output validator that re-reads the staged file with `check` and holds
// it to `expected` through `verify`.
template <class Expectations>
using VideoVerifier = core::Result<void> (*)(const VideoOutputCheck&, const Expectations&,
                                             const std::filesystem::path&);

template <class Expectations>
class VideoOutputValidator final : public core::FileValidator {
 public:
  VideoOutputValidator(VideoOutputCheck check, Expectations expected, VideoVerifier<Expectations> verify)
      : check_(std::move(check)), expected_(std::move(expected)), verify_(verify) {}
  core::Result<void> validate(int, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    auto verified = verify_(check_, expected_, path);
    if (!verified && !check_.source.empty()) {
      return std::unexpected(name_source_for_staged(std::move(verified.error()), path, check_.source));
    }
    return verified;
  }

 private:
  VideoOutputCheck check_;
  Expectations expected_;
  VideoVerifier<Expectations> verify_;
};

template <class Expectations>
core::OutputValidator new_video_validator(VideoOutputCheck check, Expectations expected,
                                          VideoVerifier<Expectations> verify) {
  return core::CustomValidator{
      std::make_shared<const VideoOutputValidator<Expectations>>(std::move(check), std::move(expected), verify)};
}

core::OutputValidator new_video_tool_validator(VideoOutputCheck check, VideoToolExpectations expected);
core::OutputValidator new_trimmed_video_validator(VideoOutputCheck check, TrimExpectations expected);

// "-c:v", the encoder, its arguments (or a target bitrate), then the fixed
// AAC stereo audio arguments.
std::vector<std::string> video_encode_args(const EncoderProfile& choice, std::uint32_t width, std::uint32_t height,
                                           std::optional<std::uint64_t> bitrate, double frame_rate);
core::Result<void> video_output_tail_args(ArgumentList& args, std::string_view muxer,
                                          const std::filesystem::path& output, std::uint64_t output_bound);
// Runs FFmpeg and reports progress against `expected_us`; the largest
// out_time_us seen.
core::Result<std::uint64_t> run_video_job(const MediaInput& input, const ArgumentList& args,
                                          std::span<const MediaPathBound> paths, std::uint64_t expected_us,
                                          core::JobContext& context);

// An Int or Float parameter as a double.
std::optional<double> param_as_f64(const core::ParamMap& params, std::string_view key);

// Compress: the target size, the source's video bitrate, the output size.
core::Result<double> compress_target_bytes(const std::filesystem::path& path, const core::ParamMap& params,
                                           std::uint64_t source_size);
std::pair<std::uint32_t, std::uint32_t> compress_output_size(std::uint32_t width, std::uint32_t height,
                                                             std::uint64_t bitrate, double frame_rate);
// "asetpts=PTS-STARTPTS,atempo=…,apad,atrim=duration=…".
std::string build_tempo_filter(std::uint64_t trim_end_us, double speed);
std::string build_join_filter_graph(const std::vector<VideoClip>& clips);

// What the time parameters of split and frame extraction are read as: cut
// points (each strictly inside the video, one more output than values) or
// frame times (from 0 up to the end, one output per value).
enum class VideoTimesMode { Split, Frames };

// The cut points or frame times of `params`, in the order given, checked
// against the duration and the output entry limit.
core::Result<std::vector<double>> resolve_video_times(const core::ParamMap& params, VideoTimesMode mode,
                                                      std::uint64_t entry_limit, const std::filesystem::path& path,
                                                      double duration_seconds);

// Seconds as FFmpeg is given them: the shortest decimal that reads back as
// the same value, without exponent.
std::string format_seconds(double seconds);

struct KeyframeSummary {
  std::uint64_t count = 0;
  std::uint64_t previous_us = 0;
  std::uint64_t longest_interval_us = 0;
};

// Reads the showinfo lines of a keyframe listing (split at CR and LF) and
// closes the last interval at the decoded duration.
core::Result<KeyframeSummary> summarize_keyframes(std::string_view diagnostics, std::uint64_t entry_limit,
                                                  std::uint64_t decoded_us, const std::filesystem::path& path);

// "part 3.mp4", or "frame 07.png" (frames have at least two digits), made
// free in `folder` by the usual collision counter.
core::Result<std::string> numbered_output_name(const std::filesystem::path& folder, core::CollisionStyle style,
                                               std::string_view label, std::uint64_t number,
                                               std::string_view extension);

// The crop of the upright picture, on even pixel bounds, and the output size.
struct CropGeometry {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t cw = 0;
  std::uint32_t ch = 0;
  std::uint32_t ow = 0;
  std::uint32_t oh = 0;
  bool rounded = false;
};

// `rect` and the optional `width` / `height` against the display size and
// the job's picture bounds.
core::Result<CropGeometry> crop_geometry(const core::ParamMap& params, std::uint32_t display_width,
                                         std::uint32_t display_height, std::uint32_t max_side,
                                         std::uint64_t allocation_budget, const std::filesystem::path& path);

// Whether the first audio stream can be stream-copied into `muxer`: a trial
// copy of one audio frame into `probe_file`.
core::Result<bool> probe_audio_copy(const VideoClip& clip, const MediaInput& input, std::string_view muxer,
                                    const std::filesystem::path& probe_file, std::uint64_t output_bound,
                                    const core::CancelFlag& cancel);
// Whether a failed trial copy only says the container refuses the codec.
bool audio_copy_refused(std::string_view detail);

// The audio part of a re-encode: a copy or AAC 160k padded to the picture's
// end, then "-t" at that end. With `picture_from_zero` the picture was moved
// to start at zero, and the sound is moved and re-encoded with it.
std::vector<std::string> reencode_audio_args(std::uint64_t duration_us, std::int64_t first_pts_us, bool copy,
                                             bool picture_from_zero = false);

// The prefix of the redaction's re-encode: the job prefix, the graph and its
// output `[v<n>]`, the first audio stream, no metadata, upright, passthrough
// timestamps in the source's time base (`time_base` as "N:D").
core::Result<ArgumentList> redaction_reencode_args(const VideoClip& clip, std::string_view graph, std::uint64_t n,
                                                   const MediaInput& input, std::string_view time_base);

// The chosen encoder when it makes H.264, else "Your FFmpeg can't encode
// H.264 on this computer.".
core::Result<EncoderProfile> require_h264_encoder(const MediaEngineState& engine, const std::filesystem::path& path);

// How much sooner than its picture the clip's first sound stream ends, on
// the file's timeline, measured by decoding that sound; 0 when it does not
// end sooner by more than one audio frame, or the clip has no sound.
core::Result<std::uint64_t> sound_ends_early_by(const VideoClip& clip, const MediaInput& input,
                                                const core::CancelFlag& cancel);

// The note of every video tool on a clip whose sound ends `short_us` before
// the picture in its output (none when 0): the sound is accepted and either
// kept as it is (`padded` false) or filled with silence to the picture's end.
void note_sound_ends_early(core::JobContext& context, std::uint64_t short_us, bool padded);

// What finish_video_reencode did with the sound.
struct ReencodedSound {
  bool has_audio = false;
  // How much sooner than the picture the copied sound may end (the source's
  // own gap); 0 when the sound was padded or lasts.
  std::uint64_t kept_short_us = 0;
};

// The common end of the crop's and the redaction's re-encode: the first audio
// stream copied when `muxer` takes it (a trial in a second staged file of
// `format`), else AAC padded to the picture; fast start for MP4 and MOV; the
// output tail; the run; stage 4. A sound that ends before the picture is
// accepted with sound_ends_early_note.
core::Result<ReencodedSound> finish_video_reencode(const VideoClip& clip, const MediaInput& input, ArgumentList& args,
                                         std::string_view muxer, std::string_view format,
                                         const std::filesystem::path& output, bool picture_from_zero,
                                         core::JobContext& context);

// "Subtitles were not kept" when the source has a subtitle stream.
void note_dropped_subtitles(const VideoClip& clip, core::JobContext& context);

// Split, frames and crop, called by run_video_tool after the source is
// probed and stage 3 is reported.
core::Result<core::EngineOutput> run_video_split(const VideoClip& clip, const core::PlannedJob& job,
                                                 const MediaInput& input, core::JobContext& context);
core::Result<core::EngineOutput> run_extract_frames(const VideoClip& clip, const core::PlannedJob& job,
                                                    const MediaInput& input, core::JobContext& context);
core::Result<core::EngineOutput> run_video_crop(const MediaEngineState& engine, const VideoClip& clip,
                                                const core::PlannedJob& job, MediaInput input,
                                                core::JobContext& context);

// The clip cut to the "range" parameter, re-encoded frame-accurately.
core::Result<core::EngineOutput> run_video_trim(const MediaEngineState& engine, const VideoClip& clip,
                                                const core::PlannedJob& job, MediaInput input,
                                                core::JobContext& context);

}  // namespace quorvanta::engines::media
