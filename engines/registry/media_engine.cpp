#include "engines/registry/media_engine.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/engine/engine_registry.h"
#include "engines/media/media_engine.h"
#include "engines/registry/unavailable_engine.h"

namespace quorvanta::engines::registry {
namespace {

constexpr std::string_view kNotConfigured = "FFmpeg is not configured (bundle path or QUORVANTA_FFMPEG required)";
constexpr std::string_view kNotBuilt = "The media-ffmpeg engine is not included in this build.";

struct MediaEngineList {
  std::mutex lock;
  std::vector<std::pair<const core::Engine*, std::weak_ptr<const MediaEngine>>> pairs;
};

MediaEngineList& media_engine_list() {
  static MediaEngineList list;
  return list;
}

}  // namespace

core::EngineDescriptor MediaEngineStandIn::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = "media-ffmpeg";
  return descriptor;
}

core::Result<core::EngineOutput> MediaEngineStandIn::engine_run(const core::PlannedJob& job, core::JobContext&) const {
  return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedConversion, "select media engine",
                                                 job.destination, ffmpeg_ ? kNotBuilt : kNotConfigured));
}

core::Result<std::shared_ptr<MediaPreviewService>> MediaEngineStandIn::media_preview_service(
    const core::IntakeLimits& intake, const core::EngineLimits& engine) const {
  if (intake.max_decode_alloc_bytes == 0 || intake.max_image_side == 0 || engine.max_output_entries == 0 ||
      engine.max_output_depth == 0) {
    return std::unexpected(core::error_new(core::ErrorKind::InvalidOptions, "open media preview", ".",
                                           "Positive preview allocation, dimension, entry and depth bounds required"));
  }
  return std::unexpected(core::error_with_detail(core::ErrorKind::UnsupportedConversion, "open media preview", ".",
                                                 ffmpeg_ ? kNotBuilt : kNotConfigured));
}

core::Result<std::shared_ptr<const MediaEngine>> create_media_engine(FfmpegSettings settings) {
  if (!settings.enabled) return media::new_media_engine(std::nullopt);
  std::optional<core::ProbedFfmpeg> probed = QV_TRY(core::probe_ffmpeg(std::move(settings.probe)));
  return media::new_media_engine(std::move(probed));
}

void DeferredMediaSetup::run_once() const {
  std::call_once(once_, [this] {
    // One probe serves both media engines.
    const core::Result<std::optional<core::ProbedFfmpeg>> probe =
        settings_.enabled ? core::probe_ffmpeg(settings_.probe) : core::Result<std::optional<core::ProbedFfmpeg>>();
    metadata_ = media::create_media_metadata_engine(probe);
    if (!probe) {
      engine_ = media_unavailable_engine(core::error_text(probe.error()));
      return;
    }
    media_ = media::new_media_engine(*probe);
    engine_ = media_;
  });
}

std::shared_ptr<const core::Engine> DeferredMediaSetup::metadata() const {
  run_once();
  return metadata_;
}

std::shared_ptr<const core::Engine> DeferredMediaSetup::engine() const {
  run_once();
  return engine_;
}

std::shared_ptr<const MediaEngine> DeferredMediaSetup::media() const {
  run_once();
  return media_;
}

void remember_media_engine(const std::shared_ptr<const core::Engine>& registered,
                           const std::shared_ptr<const MediaEngine>& media) {
  MediaEngineList& list = media_engine_list();
  std::lock_guard lock(list.lock);
  std::erase_if(list.pairs, [](const auto& pair) { return pair.second.expired(); });
  list.pairs.emplace_back(registered.get(), media);
}

core::Result<std::shared_ptr<MediaPreviewService>> open_media_preview(const core::EngineRegistry& registry) {
  MediaEngineList& list = media_engine_list();
  std::lock_guard lock(list.lock);
  std::shared_ptr<const MediaEngine> media;
  for (const auto& entry : registry.entries) {
    if (entry->engine->engine_id() != "media-ffmpeg") continue;
    for (const auto& [address, weak] : list.pairs) {
      if (address == entry->engine.get()) media = weak.lock();
    }
    break;
  }
  if (!media) {
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, "open media preview", ".",
                                           "Media preview is unavailable"));
  }
  return media->media_preview_service(core::IntakeLimits{}, core::default_engine_limits(core::EngineDomain::Media));
}

}  // namespace quorvanta::engines::registry
