// The media engine as the registry and previews see it, and the stand-in
// registered as "media-ffmpeg" while the media engine is not part of the
// build: it holds what the FFmpeg probe found (or that nothing was
// configured) and serves no operation yet.
//
// Immutable after construction; shared by all workers.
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

class MediaEngineStandIn : public MediaEngine {
 public:
  explicit MediaEngineStandIn(std::optional<core::ProbedFfmpeg> ffmpeg) : ffmpeg_(std::move(ffmpeg)) {}

  std::string_view engine_id() const override { return "media-ffmpeg"; }
  core::EngineDomain engine_domain() const override { return core::EngineDomain::Media; }
  core::EngineDescriptor engine_describe() const override;
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override;
  core::Result<std::shared_ptr<MediaPreviewService>> media_preview_service(
      const core::IntakeLimits& intake, const core::EngineLimits& engine) const override;

  const std::optional<core::ProbedFfmpeg>& ffmpeg() const { return ffmpeg_; }

 private:
  std::optional<core::ProbedFfmpeg> ffmpeg_;
};

// Runs FFmpeg discovery: the media engine, or the probe's Error when FFmpeg
// was found but could not be used. No FFmpeg at all is not an error.
core::Result<std::shared_ptr<const MediaEngine>> create_media_engine(FfmpegSettings settings);

// FFmpeg discovery put off until it is first needed: create_media_engine
// runs once, on the first call of engine() or media(), on whichever thread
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
