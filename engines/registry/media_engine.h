// The media engines in the registry: FFmpeg discovery (at once or put off
// until first needed), one probe for "media-ffmpeg" and "media-metadata",
// and the registered media engine that previews use.
//
// The engines are immutable after construction; shared by all workers.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "core/engine/engine.h"
#include "core/engine/engine_registry.h"
#include "core/ffmpeg/probe.h"
#include "engines/media/media_service.h"
#include "engines/registry/engine_config.h"

namespace quorvanta::engines::registry {

using MediaPreviewService = media::MediaPreviewService;
using MediaEngine = media::MediaEngine;

// Runs FFmpeg discovery: the media engine, or the probe's Error when FFmpeg
// was found but could not be used. No FFmpeg at all is not an error.
core::Result<std::shared_ptr<const MediaEngine>> create_media_engine(FfmpegSettings settings);

// FFmpeg discovery put off until it is first needed: the probe runs once,
// on the first call of engine(), media() or metadata(), on whichever thread
// asks first (the others wait for it); every caller gets the same answer.
// Thread-safe.
class DeferredMediaSetup {
 public:
  explicit DeferredMediaSetup(FfmpegSettings settings) : settings_(std::move(settings)) {}

  // What the registry holds as "media-ffmpeg": the media engine, or the
  // unavailable engine that carries the creation failure.
  std::shared_ptr<const core::Engine> engine() const;
  // The media engine when its creation succeeded; null otherwise.
  std::shared_ptr<const MediaEngine> media() const;
  // "media-metadata", built from the same probe.
  std::shared_ptr<const core::Engine> metadata() const;

 private:
  void run_once() const;

  FfmpegSettings settings_;
  mutable std::once_flag once_;
  mutable std::shared_ptr<const core::Engine> engine_;
  mutable std::shared_ptr<const MediaEngine> media_;
  mutable std::shared_ptr<const core::Engine> metadata_;
};

// Remembers a registered media engine for previews (weak: dropping the last
// registry lets it go); stale pairs are dropped on the way.
void remember_media_engine(const std::shared_ptr<const core::Engine>& registered,
                           const std::shared_ptr<const MediaEngine>& media);

// The preview service of the registry's media engine, with the media
// domain's budgets; UnsupportedConversion "Media preview is unavailable" when
// the registry has no usable media engine.
core::Result<std::shared_ptr<MediaPreviewService>> open_media_preview(const core::EngineRegistry& registry);

}  // namespace quorvanta::engines::registry
