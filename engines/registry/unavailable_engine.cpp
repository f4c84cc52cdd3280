#include "engines/registry/unavailable_engine.h"

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"

namespace quorvanta::engines::registry {

core::EngineDescriptor UnavailableEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = spec_.display;
  descriptor.notes = spec_.notes;
  return descriptor;
}

core::Result<core::EngineOutput> UnavailableEngine::engine_run(const core::PlannedJob& job, core::JobContext&) const {
  return std::unexpected(
      core::error_new(core::ErrorKind::UnsupportedConversion, spec_.run_operation, job.destination, spec_.message));
}

core::Availability engine_availability(const core::Engine& engine) {
  if (const auto* missing = dynamic_cast<const UnavailableEngine*>(&engine)) return missing->availability();
  return core::Availability::available();
}

std::string_view engine_unavailable_message(const core::Engine& engine) {
  if (const auto* missing = dynamic_cast<const UnavailableEngine*>(&engine)) return missing->message();
  return {};
}

std::shared_ptr<const core::Engine> engine_not_built(std::string id, core::EngineDomain domain, std::string display) {
  UnavailableEngine::Spec spec;
  spec.display = display.empty() ? id : std::move(display);
  spec.message = fmt::format("The {} engine is not included in this build.", id);
  spec.id = std::move(id);
  spec.domain = domain;
  spec.run_operation = "select engine";
  spec.reason = core::UnavailableReason::NotImplemented;
  return std::make_shared<const UnavailableEngine>(std::move(spec));
}

std::shared_ptr<const core::Engine> media_unavailable_engine(std::string message) {
  UnavailableEngine::Spec spec;
  spec.id = "media-ffmpeg";
  spec.domain = core::EngineDomain::Media;
  spec.display = message;
  spec.run_operation = "select media engine";
  spec.reason = core::UnavailableReason::EngineMissing;
  for (const core::OperationRecord* record : core::operations_in_domain(core::domain::kMedia)) {
    spec.notes.emplace(std::string(record->id), message);
  }
  spec.message = std::move(message);
  return std::make_shared<const UnavailableEngine>(std::move(spec));
}

}  // namespace quorvanta::engines::registry
