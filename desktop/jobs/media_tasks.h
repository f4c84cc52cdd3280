// The media editors' background work: opening a media source (what it holds
// and the handle its frames are read through), single frames, and the
// filmstrip with the waveform. Every body blocks its thread and runs off the
// interface thread; FFmpeg is reached only through the media engine's
// preview functions, which take the media runtime's locks and watch the
// cancel flag.
//
// A MediaHandle is shared (read-only) by the editor and every running task.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/preview_tasks.h"
#include "engines/media/media_preview.h"

namespace quorvanta::desktop::jobs {

// The preview side of the registered media engine for one opened source.
using MediaHandle = std::shared_ptr<const engines::media::MediaPreviewService>;
using WaveformPeaks = std::vector<engines::media::WaveformBucket>;

// One RGBA frame (4 bytes a pixel, rows top to bottom) and its size.
struct MediaFrame {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using MediaFrameResult = std::expected<MediaFrame, std::string>;
using FilmstripResult = std::expected<WaveformPeaks, std::string>;
using ThumbnailSink = std::function<void(MediaFrame)>;

inline constexpr std::uint32_t kMediaFrameSide = 1920;
inline constexpr std::uint32_t kWaveformBuckets = 2048;
inline constexpr std::uint32_t kThumbnailHeight = 46;
inline constexpr std::size_t kMaxThumbnails = 24;

// A loaded media source: the pinned input, what the inspection found and
// the handle its frames are read through.
struct MediaSourceInfo {
  core::IntakeRecord record;
  engines::media::MediaPreviewInfo info;
  MediaHandle handle;

  const std::filesystem::path& path() const { return record.path; }
  double duration() const { return info.duration_seconds; }
  bool has_video() const { return info.video.has_value(); }
  // The frame rate when the video has a finite, positive one.
  std::optional<double> frame_rate() const;
  std::uint32_t width() const { return info.video ? info.video->width : 0; }
  std::uint32_t height() const { return info.video ? info.video->height : 0; }
  std::string display_name() const;
  // The detected format id, when there is one.
  std::optional<std::string> format() const;
  bool operator==(const MediaSourceInfo& o) const { return record == o.record && handle == o.handle; }
};
using MediaSourceResult = std::expected<MediaSourceInfo, std::string>;

// What the media source loads start from: an input id or a path to take in.
using MediaSource = PreviewSource;

// ---- the handle's three operations ----

// The inspection of `path` under a 30 s deadline, or its failure text.
std::expected<engines::media::MediaPreviewInfo, std::string> media_handle_inspect(
    const MediaHandle& handle, const std::filesystem::path& path, const core::CancelFlag& cancel);
// One frame at `seconds`, its longer side at most 1920 px, under a 30 s
// deadline, or its failure text.
MediaFrameResult media_handle_frame_at(const MediaHandle& handle, const std::filesystem::path& path,
                                       const core::CancelFlag& cancel, double seconds);
// `count` thumbnails 46 px high (at most the video's height) from the middle
// of each of `count` equal slices, handed to `sink` in order under one
// 120 s deadline, then the 2048-bucket waveform under a fresh one (empty for
// a source without sound). The first failure ends everything. A count of 0
// reads only the waveform.
FilmstripResult trim_filmstrip(const MediaHandle& handle, const std::filesystem::path& path, std::size_t count,
                               const core::CancelFlag& cancel, const ThumbnailSink& sink);

// The thumbnail size of a w × h video, or the limit's error text.
std::expected<std::pair<std::uint32_t, std::uint32_t>, core::Error> filmstrip_thumbnail_size(
    const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

// ---- the task bodies ----

// The video source of the crop and video redaction editors: "Load video
// preview canceled" when the flag is already set (nothing opened or locked).
MediaSourceResult load_video_preview_task(const core::EngineRegistry& engines, std::optional<MediaHandle> handle,
                                          inputs::InputRegistry& registry, const MediaSource& source,
                                          const core::CancelFlag& cancel);
// The media source of the trim and bleep editors; the same steps without
// the first cancel check.
MediaSourceResult load_media_source_task(const core::EngineRegistry& engines, std::optional<MediaHandle> handle,
                                         inputs::InputRegistry& registry, const MediaSource& source,
                                         const core::CancelFlag& cancel);
// The trim timeline's frame at `seconds`.
MediaFrameResult trim_frame_task(const MediaHandle& handle, const std::filesystem::path& path,
                                 const core::CancelFlag& cancel, double seconds);
// The crop and video redaction frame: "Load video frame '<path>': canceled"
// when the flag is already set.
MediaFrameResult video_frame_task(const MediaHandle& handle, const std::filesystem::path& path,
                                  const core::CancelFlag& cancel, double seconds);

}  // namespace quorvanta::desktop::jobs
