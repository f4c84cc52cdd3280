// The audio conversions (aiff, flac, m4a, mp3, ogg, opus, wav, wma among
// themselves) and the video conversions (mp4, mov, mkv, webm, avi, wmv, gif,
// and audio extraction to mp3 and m4a). Each measures or probes its source,
// runs FFmpeg once into a staged file and attaches a validator that re-reads
// the output before the framework publishes it.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine.h"
#include "core/ffmpeg/capabilities.h"
#include "engines/media/format_profiles.h"
#include "engines/media/header_probe.h"
#include "engines/media/media_engine.h"
#include "engines/media/media_header.h"

namespace quorvanta::engines::media {

struct AudioConversion {
  const AudioFormatProfile* source = nullptr;
  const AudioFormatProfile* target = nullptr;
};

std::optional<AudioConversion> select_audio_conversion(std::string_view operation_id);

std::optional<std::string_view> pick_audio_muxer(const core::FfmpegCapabilities& snapshot,
                                                 const AudioFormatProfile& profile);

// Everything the snapshot lacks for the conversion, joined by "; ".
std::expected<void, std::string> check_audio_conversion(const core::FfmpegCapabilities& snapshot,
                                                        const AudioFormatProfile& source,
                                                        const AudioFormatProfile& target);

core::Result<core::EngineOutput> run_audio_conversion(const MediaEngineState& engine, const core::PlannedJob& job,
                                                      core::JobContext& context);

// Video conversions.
core::Result<StreamSelection> select_media_streams(const core::FfmpegCapabilities& snapshot,
                                                   const EncoderChoices& choices, const MediaHeader& header,
                                                   const VideoFormatProfile& target,
                                                   const std::filesystem::path& input_path);

std::string build_video_filter(const MediaStream& stream, std::string_view source_extension,
                               std::string_view target_extension);
bool pixel_format_has_alpha(std::string_view pixel_format);
bool is_chapter_container(std::string_view extension);

// "Not carried over: 1 audio track, 2 subtitle tracks." for the positive
// counts, in order; nothing when all are zero.
struct DroppedTracks {
  std::uint64_t count = 0;
  std::string_view label;  // singular, "subtitle track"
};
void push_tracks_not_carried_over(std::vector<core::ReportNote>& notes, std::span<const DroppedTracks> dropped);

void add_video_conversion_notes(const MediaHeader& header, std::string_view source_extension,
                                const VideoFormatProfile& target, const StreamSelection& selection,
                                core::JobContext& context);

// The run's largest out_time_us against the source header's duration.
core::Result<void> check_conversion_truncation(const std::filesystem::path& input_path, const MediaHeader& header,
                                               const StreamSelection& selection, std::uint64_t largest_us,
                                               std::string_view stderr);

core::Result<core::EngineOutput> run_video_conversion(const MediaEngineState& engine,
                                                      const VideoFormatProfile& source,
                                                      const VideoFormatProfile& target, const core::PlannedJob& job,
                                                      core::JobContext& context);

}  // namespace quorvanta::engines::media
