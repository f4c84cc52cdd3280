// The registry of every engine of the program, in its fixed order, built
// from one EngineConfig. Engines this build does not contain yet stand in
// their place as UnavailableEngines, so the registry always has its final
// shape. The build runs on one thread and never fails: FFmpeg that was found
// but cannot be probed leaves a "media-ffmpeg" entry that explains why.
#pragma once

#include <memory>
#include <vector>

#include "core/engine/engine_registry.h"
#include "engines/registry/engine_config.h"
#include "engines/registry/ocr_service.h"

namespace quorvanta::engines::registry {

core::EngineRegistry build_engine_registry(const EngineConfig& config);

// Background removal first, then the vision engine.
std::vector<std::shared_ptr<const core::Engine>> collect_vision_engines(const VisionSettings& settings);

// A copy of `registry` with the vision engines made again from `settings`
// (they move to the end of the order).
core::EngineRegistry rebuild_engine_registry(const core::EngineRegistry& registry, const VisionSettings& settings);

}  // namespace quorvanta::engines::registry
