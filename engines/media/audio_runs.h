// The two FFmpeg runs of every audio operation: the decode run, which decodes
// a file's first audio stream into the null muxer and measures how much
// audio really came out, and the encode run, which writes one audio file
// with a target format's encoder and muxer under the job's output bound.
// Both go through run_ffmpeg_media.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/format_profiles.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

struct DecodedAudioRun {
  std::string stderr;          // the banner at log level "info"
  std::uint64_t decoded_us = 0;  // always positive
};

// `kind` replaces EncodeFailed when the run fails, and is the kind of a run
// without a positive out_time_us: DecodeFailed for sources, ValidationFailed
// for outputs being re-read.
core::Result<DecodedAudioRun> run_ffmpeg_decode_audio(const MediaInput& input, const std::filesystem::path& path,
                                                      const FormatDescription& format, std::uint64_t bound,
                                                      const core::CancelFlag& cancel, core::ErrorKind kind);

// The arguments of the encode run (the prefix, codec, muxer, bound and output).
core::Result<ArgumentList> audio_encode_args(const MediaInput& input, const std::filesystem::path& input_path,
                                             const FormatDescription& source, const std::filesystem::path& output_path,
                                             const AudioFormatProfile& target, std::string_view muxer,
                                             std::uint64_t output_bound);

// The progress of the encode run at `out_time_us` of `source_us`.
float audio_encode_progress(std::uint64_t out_time_us, std::uint64_t source_us);

core::Result<void> run_ffmpeg_audio_encode(const MediaInput& input, const std::filesystem::path& input_path,
                                           const FormatDescription& source, const std::filesystem::path& output_path,
                                           const AudioFormatProfile& target, std::string_view muxer,
                                           std::uint64_t source_us, core::JobContext& context);

}  // namespace quorvanta::engines::media
