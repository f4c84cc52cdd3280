// Preview frames and waveforms for the media editors: the facts of a source,
// one RGBA frame scaled to fit a box, and a min/max waveform, read through
// the streaming preview process. Nothing is written.
//
// Every call makes and drops its own MediaInput; calls may run at once.
// A service opened by check_preview_capabilities remembers what it found
// of the last few files: a later call still pins its file afresh under its
// own deadline, and reuses the facts only while the pinned file's status
// (device, inode, size, change and modification times) is the one they
// were read from; any other file is inspected again.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/ffmpeg/capabilities.h"
#include "core/job/cancel_flag.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/media/media_input.h"
#include "engines/media/media_service.h"

namespace quorvanta::engines::media {

inline constexpr std::uint32_t kMaxPreviewSide = 1920;
inline constexpr std::uint32_t kMaxWaveformBuckets = 4096;
inline constexpr std::uint64_t kWaveformSampleBudget = 15995904;
inline constexpr std::uint64_t kWaveformByteBudget = 64000000;

struct PreviewVideo {
  std::optional<double> frame_rate;
  std::uint32_t width = 0;  // display size
  std::uint32_t height = 0;
};

struct MediaPreviewInfo {
  std::optional<PreviewVideo> video;
  double duration_seconds = 0;
  bool has_audio = false;
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
};

struct MediaPreviewSource {
  MediaInput context;
  std::string demuxer;
  MediaPreviewInfo info;
};

// The status of a pinned file an inspection's facts belong to.
struct PreviewFileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const PreviewFileStamp&) const = default;
};

// The status of an open descriptor's file.
core::Result<PreviewFileStamp> preview_file_stamp(int descriptor, const std::filesystem::path& path);

inline constexpr std::size_t kPreviewMemoEntries = 8;

// What inspections found, per absolute path, for at most `capacity` files
// (the least recently used is forgotten first). Thread-safe.
class PreviewInspectionMemo {
 public:
  struct Facts {
    PreviewFileStamp stamp;
    std::string format_id;
    std::string demuxer;
    MediaPreviewInfo info;
    std::optional<std::uint64_t> audio_end;  // an MP3 read up to its trailing tags
  };

  explicit PreviewInspectionMemo(std::size_t capacity = kPreviewMemoEntries) : capacity_(capacity) {}
  // The facts of `path` when they were read from a file with `stamp`.
  std::optional<Facts> find(const std::filesystem::path& path, const PreviewFileStamp& stamp);
  void keep(const std::filesystem::path& path, Facts facts);

 private:
  std::mutex mutex_;
  std::size_t capacity_;
  std::vector<std::pair<std::string, Facts>> entries_;  // most recently used last
};

struct PreviewFrame {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
  double position = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WaveformBucket {
  float min = 0;
  float max = 0;
  bool operator==(const WaveformBucket&) const = default;
};

using PreviewDeadline = std::chrono::steady_clock::time_point;

// Opens the service for a probed FFmpeg (none: `unavailable_reason`).
core::Result<std::shared_ptr<MediaPreviewService>> check_preview_capabilities(
    const std::optional<std::pair<std::filesystem::path, core::FfmpegCapabilities>>& ffmpeg,
    std::string_view unavailable_reason, const PreviewLimits& limits);

core::Result<MediaPreviewInfo> resolve_media_preview_path(const MediaPreviewService& service,
                                                          const std::filesystem::path& path,
                                                          const core::CancelFlag& cancel, PreviewDeadline deadline);
core::Result<MediaPreviewSource> inspect_media_preview(const MediaPreviewService& service,
                                                       const std::filesystem::path& path,
                                                       const core::CancelFlag& cancel, PreviewDeadline deadline);
core::Result<PreviewFrame> read_preview_frame(const MediaPreviewService& service, const MediaInput& input,
                                              ArgumentList arguments, const std::filesystem::path& path,
                                              double position, std::uint32_t width, std::uint32_t height,
                                              const core::CancelFlag& cancel);
core::Result<PreviewFrame> preview_video_frame(const MediaPreviewService& service, const std::filesystem::path& path,
                                               std::uint32_t max_side, const core::CancelFlag& cancel,
                                               double position, PreviewDeadline deadline);
core::Result<std::optional<std::vector<WaveformBucket>>> preview_waveform(const MediaPreviewService& service,
                                                                          const std::filesystem::path& path,
                                                                          std::uint32_t buckets,
                                                                          const core::CancelFlag& cancel,
                                                                          PreviewDeadline deadline);

// The frame size that fits a `max_side` square without enlarging.
std::pair<std::uint32_t, std::uint32_t> preview_frame_size(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t max_side);
// The input seek and the offset after it for a frame at `position`.
std::pair<double, double> preview_seek(double position);
// The waveform's sample rate and expected sample count, or the budget error.
core::Result<std::pair<std::uint32_t, std::uint64_t>> waveform_rate(const std::filesystem::path& path,
                                                                    double duration_seconds,
                                                                    std::uint32_t sample_rate);

// Folds little-endian f32 samples, in chunks of any size, into buckets.
class WaveformAccumulator {
 public:
  WaveformAccumulator(std::uint32_t buckets, std::uint64_t expected, std::filesystem::path path);
  core::Result<void> feed(std::string_view chunk);
  // The buckets, or "Incomplete waveform samples".
  core::Result<std::vector<WaveformBucket>> finish() const;

 private:
  core::Result<void> add(float sample);

  std::vector<WaveformBucket> buckets_;
  std::uint64_t expected_;
  std::filesystem::path path_;
  std::uint64_t index_ = 0;
  unsigned char pending_[4] = {};
  std::size_t pending_size_ = 0;
};

}  // namespace quorvanta::engines::media
