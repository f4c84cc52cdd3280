// The media engines in the registry: FFmpeg discovery (at once or put off
// until first needed), one probe for "media-ffmpeg" and "media-metadata",
// and the registered media engine that previews use.
//
// The engines are immutable after construction; shared by all workers.
#pragma once

#include <cstdint>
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

// FFmpeg discovery put off until it is first needed: the probe runs on the
// first call of engine(), media() or metadata(), on whichever thread asks
// first (the others wait for it), and every caller gets the same answer. A
// probe that FFmpeg did not answer in time is not kept: the answer is then
// the busy stand-ins (which keep the operations on offer and fail each run
// with the retryable error); it serves one job at most, and the next job
// (a call with Use::Job) probes again.
// Thread-safe.
class DeferredMediaSetup {
 public:
  explicit DeferredMediaSetup(FfmpegSettings settings) : settings_(std::move(settings)) {}

  // Look: describing or listing; Job: about to run a job or open a preview.
  enum class Use : std::uint8_t { Look, Job };

  // What the registry holds as "media-ffmpeg": the media engine, or the
  // unavailable engine that carries the creation failure.
  std::shared_ptr<const core::Engine> engine(Use use = Use::Look) const;
  // The media engine when its creation succeeded; null otherwise.
  std::shared_ptr<const MediaEngine> media(Use use = Use::Look) const;
  // "media-metadata", built from the same probe.
  std::shared_ptr<const core::Engine> metadata(Use use = Use::Look) const;
  // Whether a probe answered (found, not configured or failed for good);
  // false before the first probe and after one that timed out.
  bool settled() const;

 private:
  // Probes unless an answer that still holds for `use` is kept; with the lock held.
  void probe_if_needed(Use use) const;

  FfmpegSettings settings_;
  mutable std::mutex lock_;
  mutable bool probed_ = false;
  mutable bool settled_ = false;
  mutable bool timeout_served_ = false;  // a job has had the timed-out answer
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
