#include "cli/command/engine_set.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/catalog/catalog_rows.h"
#include "core/imaging/imaging_output_checks.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "engines/registry/registry_build.h"

namespace quorvanta::cli {

namespace {

// libpdfium.so beside the running executable, tried after QUORVANTA_PDFIUM.
std::optional<std::filesystem::path> pdfium_beside_executable() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) return std::nullopt;
  return self.parent_path() / "libpdfium.so";
}

bool needs_media_setup(std::span<const core::OperationRecord* const> records) {
  return std::ranges::any_of(records, [](const core::OperationRecord* record) {
    if (core::operation_domain(*record) == core::EngineDomain::Media) return true;
    // The audio and video metadata editors run on the same FFmpeg probe.
    return std::ranges::any_of(core::catalog_rows::media_metadata_rows(),
                               [&](const core::OperationRecord& row) { return row.id == record->id; });
  });
}

}  // namespace

engines::registry::EngineConfig cli_engine_config() {
  // No FFmpeg candidate beside the executable: the media engines consult the
  // environment themselves. PDFium beside it is the last place looked.
  engines::registry::EngineConfig config = engines::registry::default_engine_config();
  config.pdf.default_path = pdfium_beside_executable();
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
  if (needs_media_setup(records)) engines::registry::finish_media_setup(registry_);
  engines::registry::finish_waiting_engines(registry_, records);
  return registry_;
}

const core::EngineRegistry& CliEngineSet::ready_to_run(const core::OperationRecord& record) {
  const core::OperationRecord* records[] = {&record};
  if (needs_media_setup(records)) engines::registry::prepare_media_jobs(registry_, records);
  engines::registry::finish_waiting_engines(registry_, records);
  return registry_;
}

const core::EngineRegistry& CliEngineSet::complete() {
  engines::registry::finish_media_setup(registry_);
  engines::registry::finish_waiting_engines(registry_);
  return registry_;
}

}  // namespace quorvanta::cli
