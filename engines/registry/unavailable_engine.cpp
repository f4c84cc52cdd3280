#include "engines/registry/unavailable_engine.h"

#include <fmt/format.h>

#include "core/catalog/catalog_rows.h"
#include "core/catalog/operation_catalog.h"

namespace quorvanta::engines::registry {

core::EngineDescriptor UnavailableEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = spec_.display;
  descriptor.notes = spec_.notes;
  descriptor.operations = spec_.operations;
  return descriptor;
}

core::Result<core::EngineOutput> UnavailableEngine::engine_run(const core::PlannedJob& job, core::JobContext&) const {
  if (spec_.passing_error) return std::unexpected(*spec_.passing_error);
  return std::unexpected(
      core::error_new(core::ErrorKind::UnsupportedConversion, spec_.run_operation, job.destination, spec_.message));
}

// Without a passing error the base class answers, so unlike engine_run this path does not use
// spec_.message.
core::Result<core::MetadataValue> UnavailableEngine::engine_read_metadata(const core::OperationRecord& record,
                                                                        const core::IntakeRecord& input,
                                                                        const core::MetadataBudget& budget,
                                                                        const core::CancelFlag& cancel) const {
  if (spec_.passing_error) return std::unexpected(*spec_.passing_error);
  return core::Engine::engine_read_metadata(record, input, budget, cancel);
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
  // id is read here and in the message before it is moved into the spec. With id "pdf" and an
  // empty display, the display becomes "pdf" and the message "The pdf engine is not included in
  // this build."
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
  // Each media operation gets a copy of the message as its note, and spec.operations stays empty.
  // The message may be moved only after this loop.
  for (const core::OperationRecord* record : core::operations_in_domain(core::domain::kMedia)) {
    spec.notes.emplace(std::string(record->id), message);
  }
  spec.message = std::move(message);
  return std::make_shared<const UnavailableEngine>(std::move(spec));
}

}  // namespace quorvanta::engines::registry

namespace quorvanta::engines::registry {

namespace {

UnavailableEngine::Spec busy_spec(std::string id, core::EngineDomain domain, core::Error error) {
  UnavailableEngine::Spec spec;
  spec.id = std::move(id);
  spec.domain = domain;
  spec.message = core::error_text(error);
  spec.display = spec.message;
  spec.run_operation = error.operation;
  // The error is moved last, because its text and operation are read above.
  spec.passing_error = std::move(error);
  return spec;
}

}  // namespace

std::shared_ptr<const core::Engine> media_busy_engine(core::Error error) {
  UnavailableEngine::Spec spec = busy_spec("media-ffmpeg", core::EngineDomain::Media, std::move(error));
  for (const core::OperationRecord* record : core::operations_in_domain(core::domain::kMedia)) {
    // Listed as operations, not notes, so a job can still be run here and get the passing error
    // back.
    spec.operations.emplace(record->id);
  }
  return std::make_shared<const UnavailableEngine>(std::move(spec));
}

std::shared_ptr<const core::Engine> media_metadata_busy_engine(core::Error error) {
  UnavailableEngine::Spec spec = busy_spec("media-metadata", core::EngineDomain::Metadata, std::move(error));
  for (const core::OperationRecord& row : core::catalog_rows::media_metadata_rows()) spec.operations.emplace(row.id);
  return std::make_shared<const UnavailableEngine>(std::move(spec));
}

}  // namespace quorvanta::engines::registry
