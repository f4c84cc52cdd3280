/*
 * Opens media sources, reads single frames and builds the filmstrip and waveform for the editors,
 * answering failures as display text. A load goes through load_media, which reuses or opens a
 * handle, resolves the source to a pinned record and inspects its file; the result carries all
 * three. Frame and filmstrip calls then take that handle with a path and keep no state between
 * calls. Deadlines are computed inside the call, so time a task spends queued before it starts
 * does not count against them.
 */
#include "desktop/jobs/media_tasks.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/error/utf8.h"
#include "desktop/jobs/editor_output.h"
#include "desktop/jobs/preview_failure.h"
#include "core/subprocess/command_spec.h"
#include "engines/media/ffmpeg_args.h"
#include "engines/registry/media_engine.h"

namespace quorvanta::desktop::jobs {
namespace {

namespace fs = std::filesystem;
namespace media = engines::media;
using Clock = std::chrono::steady_clock;

// Covers one inspection or one single frame; each call gets the whole budget anew.
constexpr auto kInspectBudget = std::chrono::seconds(30);
constexpr auto kStripBudget = std::chrono::seconds(120);
constexpr std::string_view kPrepare = "prepare media preview";

// The unexpected<std::string> converts to each of the result types here, since they all carry a
// string as their error.
std::unexpected<std::string> failure(const core::Error& error) {
  return std::unexpected(media_preview_error_text(error));
}

// Joins a relative path to the working directory without looking at the file, so a missing file is
// not noticed here. An empty path is refused first, because joining it would name the working
// directory itself.
core::Result<fs::path> absolute_media_path(const fs::path& path) {
  constexpr std::string_view kResolve = "resolve media preview path";
  if (path.empty()) {
    return std::unexpected(core::error_from_io(
        kResolve, path, core::IoError(core::IoErrorKind::InvalidInput, "cannot make an empty path absolute"), false));
  }
  if (path.is_absolute()) return path;
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  if (error) return std::unexpected(core::error_from_io(kResolve, path, core::IoError::from_errno(error.value()), false));
  return cwd / path;
}

// The steps run in a fixed order: handle, input id, record, inspection. The cancel flag is handed
// only to the inspection, so a flag that is already set does not keep the handle from being opened
// or a path from being taken in.
MediaSourceResult load_media(const core::EngineRegistry& engines, std::optional<MediaHandle> handle,
                             inputs::InputRegistry& registry, const MediaSource& source,
                             const core::CancelFlag& cancel) {
  // A handle passed in is kept, which also lets a reloaded source compare equal to the earlier
  // one: MediaSourceInfo equality includes the handle.
  if (!handle) {
    auto opened = engines::registry::open_media_preview(engines);
    if (!opened) return failure(opened.error());
    handle = std::move(*opened);
  }
  InputId id = 0;
  if (const auto* path = std::get_if<fs::path>(&source)) {
    // Two layers can fail: the outer result means the registry could not be used, the inner one
    // that this path was refused. One path goes in, so front() is its answer.
    auto taken = registry.take_in_each({*path});
    if (!taken) return std::unexpected(std::string(inputs::kRegistryUnavailable));
    if (!taken->front()) return failure(taken->front().error());
    id = *taken->front();
  } else {
    id = std::get<InputId>(source);
  }
  std::optional<core::IntakeRecord> record;
  // The record is stored in a local inside the callback, so the slow inspection below runs after
  // with_table has returned and needs nothing from the table.
  if (!registry.with_table([&](const core::PinnedInputs& table) { record = inputs::input_entry_for_id(table, id); })) {
    return std::unexpected(std::string(inputs::kRegistryUnavailable));
  }
  // The table was readable but holds no such id, for instance when the input was removed before
  // this task ran.
  if (!record) return std::unexpected(std::string("Input is no longer registered"));
  auto info = media_handle_inspect(*handle, record->path, cancel);
  if (!info) return std::unexpected(std::move(info.error()));
  return MediaSourceInfo{std::move(*record), std::move(*info), std::move(*handle)};
}

}  // namespace

// NaN, infinity, zero and negative rates all count as no rate, so a caller that gets a value may
// divide by it.
std::optional<double> MediaSourceInfo::frame_rate() const {
  if (!info.video || !info.video->frame_rate) return std::nullopt;
  const double rate = *info.video->frame_rate;
  if (!std::isfinite(rate) || rate <= 0) return std::nullopt;
  return rate;
}

// Falls back to the last component of the path when the record has no file name. Bytes that are
// not valid UTF-8 are replaced, so the text is for display and cannot be turned back into a path.
std::string MediaSourceInfo::display_name() const {
  if (!record.file_name.empty()) return core::utf8_lossy(record.file_name);
  return core::utf8_lossy(record.path.filename().native());
}

std::optional<std::string> MediaSourceInfo::format() const {
  if (!record.format) return std::nullopt;
  return std::string(record.format->as_str());
}

std::expected<media::MediaPreviewInfo, std::string> media_handle_inspect(const MediaHandle& handle, const fs::path& path,
                                                                        const core::CancelFlag& cancel) {
  if (!handle) return std::unexpected(std::string("Media preview is unavailable"));
  auto info = media::resolve_media_preview_path(*handle, path, cancel, Clock::now() + kInspectBudget);
  if (!info) return failure(info.error());
  return std::move(*info);
}

// kMediaFrameSide bounds the picture, and the size in the answer is the one the preview function
// reports, not the video's own.
MediaFrameResult media_handle_frame_at(const MediaHandle& handle, const fs::path& path, const core::CancelFlag& cancel,
                                       double seconds) {
  if (!handle) return std::unexpected(std::string("Media preview is unavailable"));
  auto frame = media::preview_video_frame(*handle, path, kMediaFrameSide, cancel, seconds, Clock::now() + kInspectBudget);
  if (!frame) return failure(frame.error());
  return MediaFrame{std::move(frame->pixels), frame->width, frame->height};
}

// Keeps the aspect ratio at a height of at most 46 without enlarging a lower video. A 1920 × 1080
// video gives 46 × 1920 / 1080 = 81.8, so 82 × 46; a 20 × 10 video stays 20 × 10.
std::expected<std::pair<std::uint32_t, std::uint32_t>, core::Error> filmstrip_thumbnail_size(const fs::path& path,
                                                                                             std::uint32_t width,
                                                                                             std::uint32_t height) {
  if (width == 0 || height == 0) {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, kPrepare, path, "Source has no video"));
  }
  const std::uint32_t h = std::min(height, kThumbnailHeight);
  // Going to double before multiplying keeps height times width from wrapping in 32 bits.
  const double scaled = std::round(static_cast<double>(h) * width / height);
  // A very narrow video would round to width 0: 10 × 4000 gives 0.115, which the clamp lifts to 1.
  const double clamped = std::clamp(scaled, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  const auto w = static_cast<std::uint32_t>(clamped);
  // Only extremely wide videos get here: 4000 × 40 keeps height 40 and so width 4000, which is
  // refused. A width of exactly 1920 passes.
  if (w > kMediaFrameSide) {
    return std::unexpected(core::error_new(core::ErrorKind::LimitsExceeded, "check media resource limits", path,
                                           "filmstrip thumbnail width exceeds 1920"));
  }
  return std::pair{w, h};
}

// Thumbnails reach the sink as they are read, so a later failure does not take back those already
// delivered; the caller may hold a partial strip together with an error.
FilmstripResult trim_filmstrip(const MediaHandle& handle, const fs::path& path, std::size_t count,
                               const core::CancelFlag& cancel, const ThumbnailSink& sink) {
  if (!handle) return std::unexpected(std::string("Media preview is unavailable"));
  if (count > 0) {
    // One deadline covers the inspection and all thumbnails together, so a slow inspection leaves
    // less time for the frames.
    const Clock::time_point deadline = Clock::now() + kStripBudget;
    const auto absolute = absolute_media_path(path);
    if (!absolute) return failure(absolute.error());
    // Checked after the path is resolved so that the error names the absolute path, and before the
    // inspection so that a bad count costs no media work.
    if (count > kMaxThumbnails) {
      return failure(core::error_new(core::ErrorKind::InvalidOptions, kPrepare, *absolute,
                                     "filmstrip requires count 1..=24 and height 1..=96"));
    }
    // Inspected once; its context and demuxer serve the arguments of every thumbnail in the loop.
    const auto source = media::inspect_media_preview(*handle, *absolute, cancel, deadline);
    if (!source) return failure(source.error());
    // A sound-only source fails here before its waveform is read. Callers ask for such a source
    // with a count of 0.
    if (!source->info.video) {
      return failure(core::error_new(core::ErrorKind::InvalidOptions, kPrepare, *absolute, "Source has no video"));
    }
    const auto size = filmstrip_thumbnail_size(*absolute, source->info.video->width, source->info.video->height);
    if (!size) return failure(size.error());
    const auto [w, h] = *size;
    const double duration = source->info.duration_seconds;
    for (std::size_t i = 0; i < count; ++i) {
      // Middle of slice i: 12 seconds in 4 slices gives 1.5, 4.5, 7.5 and 10.5. For a positive
      // duration no time falls on the very start or end, where a frame may be black or missing.
      const double t = (static_cast<double>(i) + 0.5) * duration / static_cast<double>(count);
      auto prefix = media::ffmpeg_job_args(source->context, *absolute, source->demuxer, t, "error");
      if (!prefix) return failure(prefix.error());
      media::ArgumentList arguments;
      // An input option in FFmpeg, so it has to stand before the input it applies to. It lets
      // decoding start at the seek point instead of discarding frames up to the exact time:
      // faster, at the price of a slightly earlier picture.
      arguments.push_back(core::text_arg("-noaccurate_seek"));
      arguments.insert(arguments.end(), prefix->begin(), prefix->end());
      // The capital V selects real video streams and passes over attached pictures such as cover
      // art.
      for (const std::string_view arg : {"-map", "0:V:0", "-vf"}) arguments.push_back(core::text_arg(arg));
      // The scaled size must equal the w and h given to read_preview_frame below. setsar=1 marks
      // the pixels as square.
      arguments.push_back(core::text_arg(fmt::format("scale={}:{},setsar=1", w, h)));
      // The frame read takes no deadline argument, so the shared one is tested before each read.
      if (Clock::now() >= deadline) {
        return failure(core::error_new(core::ErrorKind::LimitsExceeded, "check media resource limits", *absolute,
                                       "filmstrip deadline exceeded"));
      }
      auto frame = media::read_preview_frame(*handle, source->context, std::move(arguments), *absolute, t, w, h, cancel);
      if (!frame) return failure(frame.error());
      // An empty sink is allowed; the frames are still read, then dropped.
      if (sink) sink(MediaFrame{std::move(frame->pixels), frame->width, frame->height});
    }
  }
  // The waveform starts its own budget, so a long strip does not use up its time.
  auto peaks = media::preview_waveform(*handle, path, kWaveformBuckets, cancel, Clock::now() + kStripBudget);
  if (!peaks) return failure(peaks.error());
  // A successful answer without peaks means there is no sound, which is an empty waveform and not
  // a failure.
  return peaks->value_or(WaveformPeaks{});
}

MediaSourceResult load_video_preview_task(const core::EngineRegistry& engines, std::optional<MediaHandle> handle,
                                          inputs::InputRegistry& registry, const MediaSource& source,
                                          const core::CancelFlag& cancel) {
  // Tested before load_media because that would open the handle and take in the path before
  // looking at the flag.
  if (cancel_requested(cancel)) return std::unexpected(std::string("Load video preview canceled"));
  return load_media(engines, std::move(handle), registry, source, cancel);
}

MediaSourceResult load_media_source_task(const core::EngineRegistry& engines, std::optional<MediaHandle> handle,
                                         inputs::InputRegistry& registry, const MediaSource& source,
                                         const core::CancelFlag& cancel) {
  return load_media(engines, std::move(handle), registry, source, cancel);
}

MediaFrameResult trim_frame_task(const MediaHandle& handle, const fs::path& path, const core::CancelFlag& cancel,
                                 double seconds) {
  return media_handle_frame_at(handle, path, cancel, seconds);
}

MediaFrameResult video_frame_task(const MediaHandle& handle, const fs::path& path, const core::CancelFlag& cancel,
                                  double seconds) {
  // Comes before the handle check, so a canceled request answers "canceled" even when there is no
  // handle.
  if (cancel_requested(cancel)) {
    return std::unexpected(fmt::format("Load video frame '{}': canceled", core::utf8_lossy(path.native())));
  }
  return media_handle_frame_at(handle, path, cancel, seconds);
}

}  // namespace quorvanta::desktop::jobs
