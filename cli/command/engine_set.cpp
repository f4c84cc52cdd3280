#include "cli/command/engine_set.h"

#include <algorithm>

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
  // The tool ends right after a copy: xclip or wl-copy keeps the content.
  config.actions.clipboard_mode = platform::ClipboardMode::HandedOff;
  return config;
}

core::EngineRegistry build_cli_engine_registry() {
  core::install_imaging_output_checks();
  engines::builtin_raster::install_builtin_raster_engine();
  return engines::registry::build_engine_registry(cli_engine_config(), engines::registry::MediaProbe::OnFirstUse);
}

const core::EngineRegistry& CliEngineSet::ready_for(std::span<const core::OperationRecord* const> records) {
  const bool media = std::ranges::any_of(records, [](const core::OperationRecord* record) {
    return core::operation_domain(*record) == core::EngineDomain::Media;
  });
  if (media) engines::registry::finish_media_setup(registry_);
  return registry_;
}

const core::EngineRegistry& CliEngineSet::ready_for(const core::OperationRecord& record) {
  const core::OperationRecord* records[] = {&record};
  return ready_for(records);
}

const core::EngineRegistry& CliEngineSet::complete() {
  engines::registry::finish_media_setup(registry_);
  return registry_;
}

}  // namespace quorvanta::cli
