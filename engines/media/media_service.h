// The media engine as the registry and previews see it: an engine that can
// also open a preview service under given budgets.
#pragma once

#include <memory>

#include "core/engine/engine.h"
#include "core/job/engine_limits.h"
#include "core/job/limits.h"

namespace quorvanta::engines::media {

// What media previews run on; the media engine defines its operations.
class MediaPreviewService {
 public:
  virtual ~MediaPreviewService() = default;
};

class MediaEngine : public core::Engine {
 public:
  // The preview service under these budgets, or why there is none.
  virtual core::Result<std::shared_ptr<MediaPreviewService>> media_preview_service(
      const core::IntakeLimits& intake, const core::EngineLimits& engine) const = 0;
};

}  // namespace quorvanta::engines::media
