// JobState: where a job stands, and the transitions it may make. A job
// succeeds only through Committing; a queued job cannot fail; a committing
// job cannot be cancelled; finished states are final. Plain values.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/error/error.h"
#include "core/error/report.h"
#include "core/error/result.h"
#include "core/job/job_stage.h"

namespace quorvanta::core {

struct JobQueued {
  bool operator==(const JobQueued&) const = default;
};
struct JobRunning {
  JobStage stage = JobStage::Sniff;
  bool operator==(const JobRunning&) const = default;
};
struct JobCommitting {
  bool operator==(const JobCommitting&) const = default;
};
struct JobSucceeded {
  OperationReport report;
  bool operator==(const JobSucceeded&) const = default;
};
struct JobFailed {
  Error error;
  bool operator==(const JobFailed&) const = default;
};
struct JobCancelled {
  bool operator==(const JobCancelled&) const = default;
};

using JobState = std::variant<JobQueued, JobRunning, JobCommitting, JobSucceeded, JobFailed, JobCancelled>;

// Succeeded, Failed or Cancelled.
bool job_state_finished(const JobState& state);

std::string_view job_stage_name(JobStage stage);

// Diagnostic form: "Queued", "Running { stage: Decode }",
// "Succeeded { report: ... }", "Failed { error: ... }".
std::string job_state_text(const JobState& state);

// InvalidTransition "transition job" with "<current> -> <next>" for a
// transition the job may not make.
Result<void> transition_job_state(const JobState& current, const JobState& next);

}  // namespace quorvanta::core
