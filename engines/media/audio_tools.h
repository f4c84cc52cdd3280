// The audio tools that re-encode one file: compress to a size, mix
// channels, normalise loudness; and the steps and checks every audio tool
// shares (input profile, stream facts from the decode banner, encoder and
// sample-rate choice, the output tail, the re-encode validator).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/report.h"
#include "core/ffmpeg/capabilities.h"
#include "core/job/job_context.h"
#include "core/params/param_spec.h"
#include "engines/media/audio_runs.h"
#include "engines/media/container_walk.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/format_profiles.h"
#include "engines/media/media_engine.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

struct AudioStreamFacts {
  std::string codec;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> channels;
  std::optional<std::string> layout;
  std::optional<std::string> sample_format;
  std::optional<std::uint32_t> bits_per_sample;
  std::vector<std::uint64_t> cover_art_streams;
  std::optional<std::string> title;
  std::uint64_t chapter_count = 0;
};

// "mp3", "m4a", "wav" or "flac"; anything else is "Expected MP3, M4A, WAV or
// FLAC audio".
core::Result<const AudioFormatProfile*> audio_tool_input_profile(std::string_view format_id,
                                                                 const std::filesystem::path& path);

// The facts of the first audio stream of the input section of a decode banner.
core::Result<AudioStreamFacts> read_audio_stream_facts(const std::filesystem::path& path, std::string_view banner,
                                                       std::uint64_t entry_bound);

std::optional<std::string_view> pick_mp3_encoder(const core::FfmpegCapabilities& snapshot);
std::uint32_t snap_m4a_sample_rate(std::string_view output_id, std::uint32_t rate);
std::string_view audio_tool_output_format(std::string_view input_id, bool is_compress);

// Bits per second for `target_bytes` over `duration_us`; none below 32 kb/s.
std::optional<std::uint64_t> compress_audio_bitrate(std::uint64_t duration_us, bool m4a_output, double target_bytes);

std::string build_channel_mix_filter(bool mono_input, bool mono_output, double left_gain, double right_gain);

std::optional<double> read_float_param(const core::ParamMap& params, std::string_view key);
std::string read_channels_choice(const core::ParamMap& params);
std::uint32_t expected_mix_channels(const core::ParamMap& params);

// A non-negative finite number in the token after the first `marker`.
std::optional<double> parse_number_after(std::string_view text, std::string_view marker);

core::Result<void> append_audio_output_tail(ArgumentList& args, std::string_view muxer,
                                            const std::filesystem::path& output, std::uint64_t output_bound);

void push_report_note(std::vector<core::ReportNote>& notes, std::string text, core::ReportNoteCode code);

// What the output validator of a re-encoding tool checks.
struct ReencodeCheck {
  MediaInput input;
  std::optional<std::uint32_t> expected_channels;
  const AudioFormatProfile* output = nullptr;
  core::CancelFlag cancel;
  std::uint64_t output_bound = 0;
  std::uint64_t entry_bound = 0;
  std::uint64_t source_us = 0;
};

core::Result<void> verify_reencoded_audio(const ReencodeCheck& check, const std::filesystem::path& staged);

// One audio tool's input after the steps every tool shares: the checks, the
// pinned input, the header walk, one decode, the stream facts (with the
// exported title and chapter count for trim and bleep) and the integrity
// check.
struct AudioToolInput;

// The pinned source's declared duration (its own header), then one full
// decode of it: for MP3 only up to the end of its audio frames, and a
// decoder failure as "This audio file looks damaged or incomplete.".
// `check_audio_integrity` then compares the two.
struct DecodedAudioSource {
  DeclaredDuration declared;
  DecodedAudioRun run;
};
core::Result<DecodedAudioSource> decode_audio_source(MediaInput& media, const std::filesystem::path& path,
                                                    std::string_view format_id, const AudioFormatProfile& profile,
                                                    const MediaLimits& limits, const core::CancelFlag& cancel);

struct AudioToolInput {
  const core::IntakeRecord* source = nullptr;
  const AudioFormatProfile* input_profile = nullptr;
  const AudioFormatProfile* output_profile = nullptr;
  MediaInput media;
  AudioStreamFacts facts;
  std::uint64_t decoded_us = 0;
};

core::Result<AudioToolInput> prepare_audio_tool(const MediaEngineState& engine, const core::PlannedJob& job,
                                                core::JobContext& context);

}  // namespace quorvanta::engines::media
