// The media metadata engine "media-metadata": reads the descriptive tags of
// audio and video files through FFmpeg's FFMETADATA export and rewrites them
// by one stream copy, verified against a snapshot of the input before the
// copy is published.
//
// Pure helpers are safe on any thread; the engine value is immutable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/metadata_summary.h"
#include "core/ffmpeg/probe.h"
#include "core/params/metadata_edits.h"
#include "engines/media/media_header.h"
#include "engines/media/media_input.h"

namespace quorvanta::engines::media {

inline constexpr std::string_view kEditMediaMetadata = "edit media metadata";
inline constexpr std::uint64_t kFfmetadataByteBound = 1048576;

std::span<const std::string_view> audio_metadata_keys();
std::span<const std::string_view> video_metadata_keys();

struct MetadataContainer {
  std::string demuxer;
  std::string muxer;
};

struct MetadataEntry {
  std::string key;
  std::string value;
  bool operator==(const MetadataEntry&) const = default;
};

struct FfmetadataExport {
  std::vector<MetadataEntry> global_entries;
  std::vector<std::vector<MetadataEntry>> stream_sections;
  std::uint64_t chapter_count = 0;
};

struct MetadataSnapshot {
  MediaHeader header;
  std::vector<MetadataEntry> global_entries;
  std::vector<std::vector<MetadataEntry>> stream_sections;
  std::vector<std::optional<std::uint64_t>> stream_durations;
  std::uint64_t chapter_count = 0;
};

core::Result<MetadataContainer> resolve_metadata_container(std::string_view operation_id,
                                                           const core::IntakeRecord& input);
core::Result<void> check_metadata_input_unchanged(const MediaInput& media, const core::IntakeRecord& input,
                                                  std::uint64_t bound);
core::Result<FfmetadataExport> parse_ffmetadata(const std::filesystem::path& path, std::string_view bytes,
                                                std::uint64_t entry_bound);
std::string normalize_metadata_key(std::string_view key);
std::vector<core::MetadataField> build_metadata_fields(std::span<const std::string_view> keys,
                                                       std::span<const MetadataEntry> global_entries);
core::Result<MetadataSnapshot> export_media_metadata(const MediaInput& media, const std::filesystem::path& path,
                                                     std::string_view demuxer, std::uint64_t bound,
                                                     const core::CancelFlag& cancel);
// The export with every played stream's duration measured in the same run
// (as measure_stream_durations gives them).
core::Result<MetadataSnapshot> export_and_measure_media(const MediaInput& media, const std::filesystem::path& path,
                                                        std::string_view demuxer, std::uint64_t bound,
                                                        const core::CancelFlag& cancel);
MediaHeader matroska_adjusted_duration(MediaHeader header, std::string_view format_id);

// Tags FFmpeg itself writes during a stream copy.
bool allowed_ffmpeg_global_key(std::string_view key, std::string_view value, std::string_view demuxer);
bool allowed_ffmpeg_stream_key(std::string_view key, std::string_view value, std::string_view demuxer,
                               MediaStreamKind kind);
// The text track in which QuickTime files keep their chapters.
bool is_chapter_text_track(const MediaStream& stream, std::uint64_t chapter_count, std::string_view demuxer);
std::vector<std::string> unstorable_set_keys(const std::map<std::string, std::string>& set,
                                             const std::map<std::string, std::string>& after);
core::Error unstorable_keys_error(const std::filesystem::path& path, std::span<const std::string> keys);

core::Result<std::vector<std::optional<std::uint64_t>>> measure_stream_durations(
    std::span<const MediaStream> streams, const MediaInput& media, const std::filesystem::path& path,
    std::string_view demuxer, std::uint64_t bound, const core::CancelFlag& cancel);

// The argument list of the edit run after the job prefix.
std::vector<std::string> metadata_edit_args(std::string_view operation_id, const MetadataSnapshot& before,
                                            const core::MetadataEdits& edits, std::string_view demuxer);

// What the verification of an edit compares the staged copy with.
struct MetadataEditCheck {
  MetadataSnapshot before;
  MediaInput media;
  core::MetadataEdits edits;
  std::string demuxer;
  core::CancelFlag cancel;
  std::string format_id;
  std::uint64_t output_bound = 0;
};

// The comparison of a staged copy's snapshot with the input's (steps that
// need no FFmpeg run).
core::Result<void> compare_metadata_snapshots(const MetadataEditCheck& check, const MetadataSnapshot& after,
                                              const std::filesystem::path& staged);

core::Result<void> verify_metadata_edit(const MetadataEditCheck& check, const std::filesystem::path& staged);

std::shared_ptr<const core::Engine> new_media_metadata_engine(std::optional<core::ProbedFfmpeg> ffmpeg,
                                                              std::string unavailable_reason);

}  // namespace quorvanta::engines::media
