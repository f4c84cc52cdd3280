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

struct MediaEngineList {
  std::mutex lock;
  std::vector<std::pair<const core::Engine*, std::weak_ptr<const MediaEngine>>> pairs;
};

MediaEngineList& media_engine_list() {
  static MediaEngineList list;
  return list;
}

}  // namespace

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
