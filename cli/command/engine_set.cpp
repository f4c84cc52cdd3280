#include "cli/command/engine_set.h"

#include "core/imaging/imaging_output_checks.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "engines/registry/registry_build.h"

namespace quorvanta::cli {

engines::registry::EngineConfig cli_engine_config() {
  // No FFmpeg candidate and no PDFium location beside the executable: the
  // engines consult the environment themselves.
  engines::registry::EngineConfig config = engines::registry::default_engine_config();
  config.ocr = engines::registry::ocr_backend_config_from_env();
  config.actions.clipboard_service = true;
  return config;
}

core::EngineRegistry build_cli_engine_registry() {
  core::install_imaging_output_checks();
  engines::builtin_raster::install_builtin_raster_engine();
  return engines::registry::build_engine_registry(cli_engine_config());
}

}  // namespace quorvanta::cli
