// Which encoders the media code may use: the static encoder table, the H.264
// and HEVC choices found by test-encoding four tiny frames with each
// candidate (once per FFmpeg executable and version for the life of the
// process), the lookups the conversions and tools share, and the capability
// check of the video conversions.
//
// The table and lists are immutable. The choice cache is process-wide: its
// mutex is held only to find or insert an entry, and each entry is computed
// once (concurrent callers wait for that one computation).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalog/operation_record.h"
#include "core/ffmpeg/capabilities.h"
#include "core/ffmpeg/probe.h"
#include "core/subprocess/command_spec.h"
#include "engines/media/format_profiles.h"

namespace quorvanta::engines::media {

inline constexpr std::uint8_t kVideoEncoder = 0;
inline constexpr std::uint8_t kAudioEncoder = 1;
inline constexpr std::uint8_t kNoEncoder = 255;

struct EncoderProfile {
  std::string_view name;   // FFmpeg encoder, after "-c:v" or "-c:a"
  std::string_view codec;  // what it produces; its decoder validates the output
  std::span<const std::string_view> args;
  std::string_view description;  // "Video re-encoded as {}."
  std::uint8_t media_kind = kNoEncoder;

  bool operator==(const EncoderProfile& other) const {
    return name == other.name && codec == other.codec && media_kind == other.media_kind;
  }
};

struct EncoderChoices {
  EncoderProfile h264;  // media_kind 255 when no candidate passed
  EncoderProfile hevc;
};

std::span<const EncoderProfile> video_encoder_table();
const EncoderProfile* find_encoder_row(std::string_view name);

inline constexpr std::array<std::string_view, 5> kH264Candidates = {"libx264", "h264_videotoolbox", "h264_mf",
                                                                    "libopenh264", "mpeg4"};
inline constexpr std::array<std::string_view, 3> kHevcCandidates = {"libx265", "hevc_videotoolbox", "hevc_mf"};

// Encoders bound to another platform's services are never chosen here.
bool encoder_eligible_here(std::string_view name);

// A test encode of one profile; true when it passed.
using EncoderProbe = std::function<bool(const EncoderProfile&)>;

// The four-frame test encode with the probe command.
bool probe_video_encoder(const core::CommandSpec& command, const EncoderProfile& profile);

// The first candidate that is eligible, listed and passes `probe`; kind 255
// when none does.
EncoderProfile choose_working_encoder(std::span<const std::string_view> candidates,
                                      const core::FfmpegCapabilities& snapshot, const EncoderProbe& probe);

// The H.264 and HEVC choices of a located FFmpeg, from the process-wide
// cache; the two chains are probed at once on the first request.
EncoderChoices cached_encoder_choices(const core::ProbedFfmpeg& ffmpeg);

// The same with a probe of the caller's (tests), under the same cache.
EncoderChoices cached_encoder_choices(const core::ProbedFfmpeg& ffmpeg, const EncoderProbe& probe);

// The table row of the first candidate the snapshot lists as an encoder of
// the row's kind.
const EncoderProfile* find_listed_encoder(const core::FfmpegCapabilities& snapshot,
                                          std::span<const std::string_view> candidates);

// The cached choice for lists led by libx264 or libx265, else the first
// listed candidate.
std::optional<EncoderProfile> choose_video_encoder(const EncoderChoices& choices,
                                                   const core::FfmpegCapabilities& snapshot,
                                                   std::span<const std::string_view> candidates);

bool codec_decoder_available(const core::FfmpegCapabilities& snapshot, std::string_view codec,
                             core::CodecKind kind);

std::optional<std::string_view> pick_output_muxer(const core::FfmpegCapabilities& snapshot,
                                                  const VideoFormatProfile& profile);

struct VideoConversion {
  const VideoFormatProfile* source = nullptr;
  const VideoFormatProfile* target = nullptr;
};

std::optional<VideoConversion> select_video_conversion(const core::OperationRecord& record);

// Everything the snapshot lacks for the conversion, joined by "; ".
std::expected<void, std::string> check_video_conversion(const core::FfmpegCapabilities& snapshot,
                                                        const VideoFormatProfile& source,
                                                        const VideoFormatProfile& target);

// The profile's arguments, and a bitrate for the bitrate-driven encoders.
std::vector<std::string> build_video_encoder_args(const EncoderProfile& profile, std::uint32_t width,
                                                  std::uint32_t height, std::optional<double> frame_rate);

std::string video_reencode_note(const EncoderProfile& profile, std::string_view target_extension);

// Whether the list is exactly the H.264 candidates.
bool is_h264_candidate_list(std::span<const std::string_view> candidates);
bool is_h264_candidate_list(const NameList& candidates);

}  // namespace quorvanta::engines::media
