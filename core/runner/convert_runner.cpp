/*
 * Takes a planned job through engine selection, the engine's run, and one of two publication paths
 * chosen by the kind of output. The outer function owns the list of published paths and the panic
 * marker, while the inner steps return ordinary errors early through QV_TRY. Because that list
 * lives outside the try block, an exception thrown halfway still leaves a record of what was saved
 * for the final error.
 */
#include "core/runner/convert_runner.h"

#include <exception>
#include <variant>
#include <vector>

#include "core/crash/panic.h"
#include "core/output/publication.h"
#include "core/output/validation.h"
#include "core/runner/defect_outcome.h"
#include "core/runner/source_check.h"
#include "core/subprocess/network_isolation.h"

namespace quorvanta::core {
namespace {

// Publication progress from 0 to 1 is mapped onto 0.95 to 0.99 of the job: a fraction of 0.5 is
// reported as 0.97.
constexpr float kCommitStart = 0.95F;
constexpr float kCommitSpan = 0.04F;

PublishProgress commit_progress(JobContext& context) {
  // The callback holds the context by reference, so it must not be used after the context is gone.
  return [&context](double x) {
    job_report_fraction(context, JobStage::Commit, kCommitStart + kCommitSpan * static_cast<float>(x));
  };
}

// A reader that meets an input changing under it fails in its own words (a
// TIFF strip that cannot be read, a ZIP member cut short, damaged DEFLATE
// data, an archive that expands too much): whatever noticed first, a job
// whose input changed meanwhile fails as SourceChanged. Failures that are
// not the input's stand.
Error said_as_changed_input(Error error, const PlannedJob& plan) {
  // These kinds are returned without looking at the inputs again; the others may be a symptom of a
  // changed input.
  switch (error.kind) {
    case ErrorKind::Cancelled:
    case ErrorKind::SourceChanged:
    case ErrorKind::StorageFull:
    case ErrorKind::OutputNotWritable:
    case ErrorKind::OutputNameExhausted:
    case ErrorKind::QueueFull:
    case ErrorKind::Shutdown: return error;
    default: break;
  }
  if (plan.operation == nullptr) return error;
  auto unchanged = check_sources_unchanged(*plan.operation, plan.inputs);
  // A check that fails for another reason, such as an entry that cannot be inspected, proves no
  // change, so the first error stands.
  if (unchanged || unchanged.error().kind != ErrorKind::SourceChanged) return error;
  // Kind and path come from the source check; only the detail is replaced by the text for the
  // user.
  Error changed = std::move(unchanged).error();
  changed.detail = std::string(kChangedInputText);
  return changed;
}

Result<OperationReport> publish_actions(EngineOutput output, JobContext& context,
                                        std::vector<std::filesystem::path>& published) {
  const auto& actions = std::get<ActionOutputs>(output);
  // The paths are recorded before validation, so a defect in any later step can still name them.
  // The reference into the output is last used here, ahead of the move below.
  published.insert(published.end(), actions.paths.begin(), actions.paths.end());
  QV_TRY(validate_engine_output(output, context));
  // Publication of an action only turns its paths into the report.
  OperationReport report = QV_TRY(publish_output_folder(std::move(output), *context.plan, published,
                                                        commit_progress(context)));
  job_report_fraction(context, JobStage::Commit, kCommitStart);
  report.notes = context.job_notes;
  return report;
}

// The order matters: validation, source check, deadline and cancellation can each end the job
// while nothing has been published yet. Publication comes last because it fills the published
// list, from which a later defect tells the user what was saved.
Result<OperationReport> publish_staged(EngineOutput output, JobContext& context,
                                       std::vector<std::filesystem::path>& published) {
  const PlannedJob& plan = *context.plan;
  QV_TRY(check_job_deadline(context));
  job_report_fraction(context, JobStage::Validate, 0.80F);
  if (auto valid = validate_engine_output(output, context); !valid) {
    return std::unexpected(said_as_changed_input(std::move(valid).error(), plan));
  }
  QV_TRY(job_report_stage(context, JobStage::SourceCheck));
  QV_TRY(check_job_deadline(context));
  QV_TRY(check_sources_unchanged(*plan.operation, plan.inputs));
  QV_TRY(check_job_deadline(context));
  // The flag is committed only after the checks have passed and directly before publication, so a
  // job that fails a check never gets this far.
  QV_TRY(commit_cancel_flag(context.cancel, job_error_path(context)));
  job_report_fraction(context, JobStage::Commit, kCommitStart);
  OperationReport report =
      QV_TRY(publish_output_folder(std::move(output), plan, published, commit_progress(context)));
  report.notes = context.job_notes;
  return report;
}

Result<OperationReport> run_body(const EngineRegistry& registry, const PlannedJob& job, CancelFlag cancel,
                                 std::shared_ptr<ProgressSink> sink, MonotonicClock clock,
                                 std::vector<std::filesystem::path>& published) {
  // The null test must stay first, since the availability lookup dereferences the operation.
  if (job.operation == nullptr || !operation_availability(registry, *job.operation).is_available) {
    return std::unexpected(error_new(ErrorKind::UnsupportedConversion, "select engine", job.destination,
                                     "operation engine unavailable"));
  }
  std::shared_ptr<const Engine> engine = find_engine_for_operation(registry, *job.operation);
  if (!engine) {
    return std::unexpected(error_new(ErrorKind::ValidationFailed, "validate staged output", job.destination,
                                     "available operation has no engine"));
  }
  JobContext context = new_job_context(job, limits_for_domain(registry, operation_domain(*job.operation)),
                                       std::move(cancel), std::move(sink), std::move(clock));
  // Runs before the engine, so an archive or folder that fails its identity check is never handed
  // to it.
  QV_TRY(reopen_pinned_inputs(*job.operation, job.inputs));
  // The count is sampled before and after the run; a difference of any size adds one note, which
  // publication later copies into the report.
  const std::uint64_t filtered_before = filtered_child_count();
  Result<EngineOutput> ran = engine->engine_run(job, context);
  if (!ran) return std::unexpected(said_as_changed_input(std::move(ran).error(), job));
  EngineOutput output = std::move(*ran);
  if (filtered_child_count() != filtered_before) {
    context.job_notes.push_back(ReportNote{ReportNoteCode::Other, std::string(filtered_network_note())});
  }
  if (std::holds_alternative<ActionOutputs>(output)) return publish_actions(std::move(output), context, published);
  return publish_staged(std::move(output), context, published);
}

}  // namespace

Result<OperationReport> run_convert_job(const EngineRegistry& registry, const PlannedJob& job, CancelFlag cancel,
                                        std::shared_ptr<ProgressSink> sink, MonotonicClock clock) {
  auto marker = std::make_shared<JobPanicMarker>();
  // Installed before the job body starts and kept until return, so the marker covers the whole
  // run.
  const ScopedPanicMarker scoped(marker);
  std::vector<std::filesystem::path> published;
  try {
    Result<OperationReport> result =
        run_body(registry, job, std::move(cancel), std::move(sink), std::move(clock), published);
    // A defect reported on this thread (or by a thread working for the job)
    // that was caught further down still spoils the result.
    if (!marker->is_set()) return result;
  } catch (...) {
    // Falls through to the same ending as a marked defect, so both produce one kind of error.
    report_panic(describe_panic(std::current_exception()));
  }
  // A job without inputs is named by its destination.
  const std::filesystem::path source = job.inputs.empty() ? job.destination : job.inputs.front().path;
  return std::unexpected(defect_error(source, published));
}

}  // namespace quorvanta::core
