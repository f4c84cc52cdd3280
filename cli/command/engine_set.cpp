#include "cli/command/engine_set.h"

#include <cstdlib>
#include <optional>

#include "core/imaging/imaging_output_checks.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "engines/registry/registry_build.h"

namespace quorvanta::cli {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

engines::registry::EngineConfig cli_engine_config() {
  // No FFmpeg candidate and no PDFium location beside the executable: the
  // engines consult the environment themselves.
  engines::registry::EngineConfig config = engines::registry::default_engine_config();
  config.ocr.helper = env_path("QUORVANTA_OCR_HELPER");
  config.ocr.tesseract = env_path("QUORVANTA_TESSERACT");
  config.ocr.tessdata = env_path("QUORVANTA_TESSDATA");
  config.actions.clipboard_service = true;
  return config;
}

core::EngineRegistry build_cli_engine_registry() {
  core::install_imaging_output_checks();
  engines::builtin_raster::install_builtin_raster_engine();
  return engines::registry::build_engine_registry(cli_engine_config());
}

}  // namespace quorvanta::cli
