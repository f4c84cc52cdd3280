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
// reads its first frame time and its end.
core::Result<std::optional<ShowinfoMeasurement>> measure_showinfo(const MediaInput& input,
                                                                  const std::filesystem::path& path,
                                                                  std::string_view demuxer, std::uint64_t bound,
                                                                  const core::CancelFlag& cancel, bool audio);

// The measured duration, else the container's with a note, else an error.
core::Result<std::uint64_t> measured_or_container_duration(const std::filesystem::path& path, std::string_view label,
                                                           const std::optional<ShowinfoMeasurement>& measurement,
                                                           std::optional<std::uint64_t> container_us,
                                                           std::vector<core::ReportNote>& notes);

// An mkv container's duration counts from its start time.
std::optional<std::uint64_t> container_duration(const MediaHeader& header, std::string_view profile_id);

core::Result<void> check_video_duration(const std::filesystem::path& path, std::uint64_t expected_us,
                                        std::uint64_t measured_us, std::uint64_t tolerance_us);
core::Result<void> check_audio_end_alignment(const std::filesystem::path& path, const ShowinfoMeasurement& video,
                                             const ShowinfoMeasurement& audio);

struct VideoClip {
  MediaHeader header;
  std::filesystem::path path;
  const VideoFormatProfile* profile = nullptr;
  std::uint64_t duration_us = 0;
  std::int64_t first_pts_us = 0;
  std::uint32_t display_width = 0;
  std::uint32_t display_height = 0;
  double frame_rate = 0;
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
};

struct VerifiedVideo {
  MediaHeader header;
  ShowinfoMeasurement measurement;
};

core::Result<VerifiedVideo> verify_video_output(const VideoOutputCheck& check, const std::filesystem::path& path);
core::Result<void> verify_video_tool_output(const VideoOutputCheck& check, const VideoToolExpectations& expected,
                                            const std::filesystem::path& path);
core::Result<void> verify_trimmed_video(const VideoOutputCheck& check, const TrimExpectations& expected,
                                        const std::filesystem::path& path);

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

// The clip cut to the "range" parameter, re-encoded frame-accurately.
core::Result<core::EngineOutput> run_video_trim(const MediaEngineState& engine, const VideoClip& clip,
                                                const core::PlannedJob& job, MediaInput input,
                                                core::JobContext& context);

}  // namespace quorvanta::engines::media
