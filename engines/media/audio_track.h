// What the trim and bleep tools keep of an audio file: the encoder that
// keeps its sample representation, the muxer that can carry its track
// title, its exported title and chapters, and the raw PCM decode both use to
// count samples.
//
// Pure helpers and FFmpeg runs on the calling job thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/report.h"
#include "core/error/result.h"
#include "core/ffmpeg/capabilities.h"
#include "core/job/cancel_flag.h"
#include "engines/media/audio_tools.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/format_profiles.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

// The raw sample layouts a tool decodes to and reads back.
enum class PcmSampleFormat : std::uint8_t { S16 = 0, S32 = 1, S64 = 2, F32 = 3, F64 = 4 };

struct PcmFormatInfo {
  std::string_view decoder;  // after "-c:a"
  std::string_view muxer;    // after "-f"
  std::uint32_t bytes_per_sample = 0;
};

PcmFormatInfo pcm_format_info(PcmSampleFormat format);

// "fltp" -> "flt", "s16p" -> "s16": planar and packed compare equal.
std::string strip_planar_suffix(std::string_view text);

// The input's prefix, then the raw decode of its first audio stream to
// standard output.
core::Result<ArgumentList> raw_pcm_decode_args(const MediaInput& input, const std::filesystem::path& path,
                                               const AudioFormatProfile& profile, PcmSampleFormat format);

// The encoder that keeps the input's representation in `output`.
core::Result<std::string> pick_lossless_encoder(const AudioFormatProfile& output, const AudioStreamFacts& facts,
                                                const core::FfmpegCapabilities& snapshot,
                                                const std::filesystem::path& path);

// "-sample_fmt" with the facts' format, "-bits_per_raw_sample" with their
// bits and, from 25 bits on, "-strict:a experimental".
void append_lossless_sample_args(ArgumentList& args, const AudioStreamFacts& facts);

// "N chapters were not carried over." when `count` is positive.
void push_chapters_note(std::vector<core::ReportNote>& notes, std::uint64_t count);

// The muxer of `output`; for M4A through "mp4" the brand and title arguments
// are appended.
core::Result<std::string> pick_titled_audio_muxer(const core::FfmpegCapabilities& snapshot,
                                                  const AudioFormatProfile& output, const std::filesystem::path& path,
                                                  std::vector<core::ReportNote>& notes, ArgumentList& args,
                                                  const AudioStreamFacts& facts);

struct TrackMetadataExport {
  std::optional<std::string> title;
  std::uint64_t chapter_count = 0;
};

// Reads an ffmetadata export: the global title (else name) and the number of
// chapter sections.
core::Result<TrackMetadataExport> parse_track_metadata_export(std::string_view text, std::uint64_t entry_bound,
                                                              const std::filesystem::path& path);

core::Result<TrackMetadataExport> export_track_metadata(const MediaInput& input, const std::filesystem::path& path,
                                                        const AudioFormatProfile& profile,
                                                        const core::CancelFlag& cancel);

// The first UTF-8 prefix of at most `limit` bytes.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

// Decodes `output` to 16-bit PCM and compares the frames with `expected`.
core::Result<void> check_trim_sample_count(const MediaInput& input, const std::filesystem::path& output,
                                           const AudioFormatProfile& profile, std::uint32_t channels,
                                           std::uint64_t expected, const core::CancelFlag& cancel);

// The comparison of check_trim_sample_count on a byte count.
core::Result<void> compare_trim_sample_count(std::uint64_t bytes, std::uint32_t channels, std::uint64_t expected,
                                             const std::filesystem::path& output);

}  // namespace quorvanta::engines::media
