// Which encoders the media code may use: the static encoder table, the H.264
// and HEVC choices found by test-encoding four tiny frames with each
// candidate (once per FFmpeg executable and version for the life of the
// process; a test encode that did not answer in time is not kept), the lookups the conversions and tools share, and the capability
// check of the video conversions.
//
// The table and lists are immutable. The choice cache is process-wide: its
// mutex is held only to find or insert an entry, and each of an entry's two
// choices is computed once it is answered (concurrent callers wait for the
// computation under way; after one whose test encode timed out, the next
// caller computes it again). An engine asks for a choice only when something needs it, so
// a job that copies its streams never starts a test encode.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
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

std::span<const EncoderProfile> video_encoder_table();
const EncoderProfile* find_encoder_row(std::string_view name);

inline constexpr std::array<std::string_view, 5> kH264Candidates = {"libx264", "h264_videotoolbox", "h264_mf",
                                                                    "libopenh264", "mpeg4"};
inline constexpr std::array<std::string_view, 3> kHevcCandidates = {"libx265", "hevc_videotoolbox", "hevc_mf"};

// Encoders bound to another platform's services are never chosen here.
bool encoder_eligible_here(std::string_view name);

// A test encode of one profile: true when it passed, false when it failed,
// the probe timeout Error (core::probe_timeout_error) when FFmpeg did not
// answer in time, which says nothing about the encoder.
using EncoderProbe = std::function<core::Result<bool>(const EncoderProfile&)>;

// The four-frame test encode with the probe command.
core::Result<bool> probe_video_encoder(const core::CommandSpec& command, const EncoderProfile& profile);

// The first candidate that is eligible, listed and passes `probe`; kind 255
// when none does; the timeout Error as soon as a test encode times out (the
// candidates after it are not tried).
core::Result<EncoderProfile> choose_working_encoder(std::span<const std::string_view> candidates,
                                                    const core::FfmpegCapabilities& snapshot,
                                                    const EncoderProbe& probe);

// The H.264 and HEVC choices (media_kind 255 when no candidate passed; the
// timeout Error when a test encode did not answer in time, and then the next
// read tests again): given ones, or a located FFmpeg's, each taken from the
// process-wide cache when it is first read. Copies share what was found.
// Thread-safe.
class EncoderChoices {
 public:
  EncoderChoices() = default;  // neither choice found
  EncoderChoices(const EncoderProfile& h264, const EncoderProfile& hevc) : h264_(h264), hevc_(hevc) {}

  // The choices of a located FFmpeg, test-encoded with `probe` (tests) or
  // with the FFmpeg itself.
  static EncoderChoices on_first_use(const core::ProbedFfmpeg& ffmpeg);
  static EncoderChoices on_first_use(const core::ProbedFfmpeg& ffmpeg, EncoderProbe probe);

  core::Result<EncoderProfile> h264() const;
  core::Result<EncoderProfile> hevc() const;
  // Replaces the H.264 choice with a given one.
  void set_h264(const EncoderProfile& h264) { h264_ = h264; }

 private:
  struct Source;

  std::optional<EncoderProfile> h264_;
  std::optional<EncoderProfile> hevc_;
  std::shared_ptr<const Source> source_;  // set: unset choices come from the cache
};

// Both choices of a located FFmpeg, from the process-wide cache; the chains
// not yet known are probed at once. A chain whose test encode timed out is
// left to be read (and tested again) when it is needed.
EncoderChoices cached_encoder_choices(const core::ProbedFfmpeg& ffmpeg);

// The same with a probe of the caller's (tests), under the same cache. The two
// chains are probed side by side, so `probe` may be called from two threads
// at once.
EncoderChoices cached_encoder_choices(const core::ProbedFfmpeg& ffmpeg, const EncoderProbe& probe);

// The table row of the first candidate the snapshot lists as an encoder of
// the row's kind.
const EncoderProfile* find_listed_encoder(const core::FfmpegCapabilities& snapshot,
                                          std::span<const std::string_view> candidates);

// The cached choice for lists led by libx264 or libx265, else the first
// listed candidate; nothing when there is none; the timeout Error of the
// cached choice.
core::Result<std::optional<EncoderProfile>> choose_video_encoder(const EncoderChoices& choices,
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
