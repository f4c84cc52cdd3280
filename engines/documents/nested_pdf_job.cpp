/*
 * Builds a PDF job for another conversion in three steps: a registry to plan on, a record of the
 * pinned private PDF, and a plan made from both. The record and the registry must exist before the
 * job can be planned. An absent record or an empty plan is answered with the error the caller
 * supplied, while failures of intake or planning are passed up by QV_TRY.
 */
#include "engines/documents/nested_pdf_job.h"

#include "core/intake/intake.h"
#include "core/plan/operation_plan.h"

namespace quorvanta::engines::documents {

core::EngineRegistry private_pdf_registry(std::shared_ptr<const pdf::PdfEngine> pdf_engine) {
  core::EngineRegistry registry = core::empty_engine_registry();
  core::register_engine(registry, std::move(pdf_engine));
  return registry;
}

core::Result<core::IntakeRecord> pin_private_pdf(core::PinnedInputs& pinned, const std::filesystem::path& pdf,
                                                 core::Error missing) {
  const std::uint64_t id = QV_TRY(core::inspect_input(pinned, pdf.string(), core::IntakeMode::Strict));
  const core::IntakeRecord* record = core::find_pinned_input(pinned, id);
  if (record == nullptr) return std::unexpected(std::move(missing));
  return *record;
}

core::Result<core::PlannedJob> plan_nested_pdf_job(std::string_view operation, const core::IntakeRecord& input,
                                                   core::ParamMap params, const core::EngineRegistry& registry,
                                                   core::Error missing) {
  core::PlanOptions options;
  options.limits = core::IntakeLimits{};
  const core::OperationPlan plan =
      QV_TRY(core::plan_operation(operation, {input}, std::move(params), options, registry));
  std::vector<core::PlannedJob> jobs = core::plan_into_jobs(plan);
  if (jobs.empty()) return std::unexpected(std::move(missing));
  // The vector is local, so its first job is moved out; further jobs are dropped with it.
  return std::move(jobs.front());
}

}  // namespace quorvanta::engines::documents
