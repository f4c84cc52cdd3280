/*
 * Runs FFmpeg discovery, at once or on first demand, and keeps a process-wide list that leads from
 * a registered engine to its media engine. DeferredMediaSetup turns one probe result into three
 * answers under one lock, and probe_if_needed decides when that result may be replaced.
 * open_media_preview finds an engine only if remember_media_engine was called for the registry's
 * entry.
 */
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
  // The key is a bare address, compared and never dereferenced. It need not be the media engine's
  // own, since a wrapper can be registered in its place.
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

void DeferredMediaSetup::probe_if_needed(Use use) const {
  // Only a job can replace a timed-out answer, and only after an earlier job had it. Say a Look
  // times out: the first Job still gets the busy engines, the second Job probes again. A settled
  // answer is never replaced.
  const bool again = use == Use::Job && !settled_ && timeout_served_;
  if (!probed_ || again) {
    probed_ = true;
    timeout_served_ = false;
    // One probe serves both media engines.
    const core::Result<std::optional<core::ProbedFfmpeg>> probe =
        settings_.enabled ? core::probe_ffmpeg(settings_.probe) : core::Result<std::optional<core::ProbedFfmpeg>>();
    if (!probe && core::is_probe_timeout(probe.error())) {
      media_ = nullptr;
      engine_ = media_busy_engine(probe.error());
      metadata_ = media_metadata_busy_engine(probe.error());
    } else {
      settled_ = true;
      metadata_ = media::create_media_metadata_engine(probe);
      if (!probe) {
        // media_ needs no reset here: it stays null until a probe settles with success.
        engine_ = media_unavailable_engine(core::error_text(probe.error()));
      } else {
        media_ = media::new_media_engine(*probe);
        engine_ = media_;
      }
    }
  }
  // Runs after the probe too, so a job whose own probe timed out counts as served.
  if (use == Use::Job && !settled_) timeout_served_ = true;
}

bool DeferredMediaSetup::settled() const {
  std::lock_guard guard(lock_);
  return settled_;
}

std::shared_ptr<const core::Engine> DeferredMediaSetup::metadata(Use use) const {
  std::lock_guard guard(lock_);
  probe_if_needed(use);
  return metadata_;
}

std::shared_ptr<const core::Engine> DeferredMediaSetup::engine(Use use) const {
  std::lock_guard guard(lock_);
  probe_if_needed(use);
  return engine_;
}

std::shared_ptr<const MediaEngine> DeferredMediaSetup::media(Use use) const {
  std::lock_guard guard(lock_);
  probe_if_needed(use);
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
    // No break in this loop: when an address was remembered twice, the newest pair wins.
    for (const auto& [address, weak] : list.pairs) {
      if (address == entry->engine.get()) media = weak.lock();
    }
    break;
  }
  if (!media) {
    return std::unexpected(core::error_new(core::ErrorKind::UnsupportedConversion, "open media preview", ".",
                                           "Media preview is unavailable"));
  }
  // The list lock is still held, so this call must not reach remember_media_engine: the mutex is
  // not recursive.
  return media->media_preview_service(core::IntakeLimits{}, core::default_engine_limits(core::EngineDomain::Media));
}

}  // namespace quorvanta::engines::registry
