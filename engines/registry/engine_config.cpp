#include "engines/registry/engine_config.h"

namespace quorvanta::engines::registry {

EngineConfig default_engine_config(std::optional<std::filesystem::path> ffmpeg) {
  EngineConfig config;
  config.ffmpeg.probe = core::default_command_spec();
  config.ffmpeg.probe.candidate_path = std::move(ffmpeg);
  return config;
}

}  // namespace quorvanta::engines::registry
