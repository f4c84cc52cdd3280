/*
 * Decides which moves between job states are allowed and renders states as diagnostic text. The
 * check looks only at the kinds of the two states, so a stage, report or error held in them has no
 * effect on the answer. A refused move comes back as an error whose detail is built from the text
 * of both.
 */
#include "core/pool/job_state.h"

#include <fmt/format.h>

namespace quorvanta::core {

bool job_state_finished(const JobState& state) {
  return std::holds_alternative<JobSucceeded>(state) || std::holds_alternative<JobFailed>(state) ||
         std::holds_alternative<JobCancelled>(state);
}

std::string_view job_stage_name(JobStage stage) {
  switch (stage) {
    case JobStage::Sniff: return "Sniff";
    case JobStage::Decode: return "Decode";
    case JobStage::Transform: return "Transform";
    case JobStage::Encode: return "Encode";
    case JobStage::Validate: return "Validate";
    case JobStage::SourceCheck: return "SourceCheck";
    case JobStage::Commit: return "Commit";
  }
  return "Sniff";
}

std::string job_state_text(const JobState& state) {
  struct Visitor {
    std::string operator()(const JobQueued&) const { return "Queued"; }
    std::string operator()(const JobRunning& s) const {
      // Doubled braces are fmt's escape for a literal brace; a single one would open a replacement
      // field.
      return fmt::format("Running {{ stage: {} }}", job_stage_name(s.stage));
    }
    std::string operator()(const JobCommitting&) const { return "Committing"; }
    std::string operator()(const JobSucceeded& s) const {
      return fmt::format("Succeeded {{ report: {} }}", report_diagnostic(s.report));
    }
    std::string operator()(const JobFailed& s) const {
      return fmt::format("Failed {{ error: {} }}", error_diagnostic(s.error));
    }
    std::string operator()(const JobCancelled&) const { return "Cancelled"; }
  };
  // The visitor has no catch-all overload, so a new alternative in JobState fails to compile until
  // it gets a text here.
  return std::visit(Visitor{}, state);
}

Result<void> transition_job_state(const JobState& current, const JobState& next) {
  // A finished current state matches no branch below, so this stays false and the move is refused.
  bool allowed = false;
  if (std::holds_alternative<JobQueued>(current)) {
    allowed = std::holds_alternative<JobRunning>(next) || std::holds_alternative<JobCancelled>(next);
  } else if (std::holds_alternative<JobRunning>(current)) {
    // Running to Running passes for any pair of stages, even the same or an earlier one, so
    // repeated stage reports are accepted.
    allowed = std::holds_alternative<JobRunning>(next) || std::holds_alternative<JobCommitting>(next) ||
              std::holds_alternative<JobFailed>(next) || std::holds_alternative<JobCancelled>(next);
  } else if (std::holds_alternative<JobCommitting>(current)) {
    allowed = std::holds_alternative<JobSucceeded>(next) || std::holds_alternative<JobFailed>(next);
  }
  if (allowed) return {};
  return std::unexpected(error_new(ErrorKind::InvalidTransition, "transition job", {},
                                   fmt::format("{} -> {}", job_state_text(current), job_state_text(next))));
}

}  // namespace quorvanta::core
