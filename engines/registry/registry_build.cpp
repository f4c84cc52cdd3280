#include "engines/registry/registry_build.h"

#include "engines/registry/media_engine.h"
#include "engines/registry/unavailable_engine.h"

namespace quorvanta::engines::registry {

using core::EngineDomain;

std::vector<std::shared_ptr<const core::Engine>> collect_vision_engines(const VisionSettings&) {
  return {engine_not_built("birefnet-visioncpp", EngineDomain::ImageTools),
          engine_not_built("apple-vision", EngineDomain::ImageTools)};
}

core::EngineRegistry build_engine_registry(const EngineConfig& config) {
  core::EngineRegistry registry = core::builtin_engine_registry();
  if (registry.entries.empty()) {
    core::register_engine(registry, engine_not_built("builtin-raster", EngineDomain::ImageConversion,
                                                     "builtin-raster (workspace codecs)"));
  }
  for (auto& engine : collect_vision_engines(config.vision)) core::register_engine(registry, std::move(engine));
  core::register_engine(registry, engine_not_built("text", EngineDomain::Documents));
  core::register_engine(registry, engine_not_built("text-subtitles", EngineDomain::TextSubtitles));
  core::register_engine(registry, engine_not_built("sheet-rs", EngineDomain::Documents));
  core::register_engine(registry, engine_not_built("archive-builtin", EngineDomain::Archive));
  core::register_engine(registry, engine_not_built("image-tools", EngineDomain::ImageTools));
  core::register_engine(registry, engine_not_built("image-metadata", EngineDomain::Metadata));
  core::register_engine(registry, engine_not_built("heic-imageio", EngineDomain::ImageConversion));
  core::register_engine(registry, engine_not_built("vector", EngineDomain::ImageTools));
  core::register_engine(registry, engine_not_built("pdf-metadata", EngineDomain::Metadata));
  core::register_engine(registry, engine_not_built("media-metadata", EngineDomain::Metadata));

  auto media = create_media_engine(config.ffmpeg);
  if (!media) {
    core::register_engine(registry, media_unavailable_engine(core::error_text(media.error())));
  } else {
    core::register_engine(registry, *media);
    for (const auto& entry : registry.entries) {
      if (entry->engine->engine_id() == "media-ffmpeg") remember_media_engine(entry->engine, *media);
    }
  }

  core::register_engine(registry, engine_not_built("ocr-text", EngineDomain::ImageTools));
  core::register_engine(registry, engine_not_built("apple-documents", EngineDomain::Documents));
  core::register_engine(registry, engine_not_built("pdf", EngineDomain::Pdf));
  core::register_engine(registry, engine_not_built("platform-actions", EngineDomain::FileActions));
  return registry;
}

core::EngineRegistry rebuild_engine_registry(const core::EngineRegistry& registry, const VisionSettings& settings) {
  core::EngineRegistry rebuilt = registry;
  for (auto& engine : collect_vision_engines(settings)) core::register_engine(rebuilt, std::move(engine));
  return rebuilt;
}

}  // namespace quorvanta::engines::registry
