// Batch execution of convert, run and recipe: planned items run one after
// another on the core worker pool, each reported as it finishes (human lines,
// or one JSON document at the end), and the whole batch earns one exit code.
//
// Runs on the calling thread, which is the only consumer of job events.
// While an InterruptScope is active, Ctrl-C or SIGTERM cancels the running
// job cooperatively; the remaining items are not started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command/present_bridge.h"
#include "core/engine/engine_registry.h"
#include "core/error/report.h"
#include "core/plan/operation_plan.h"

namespace quorvanta::cli {

inline constexpr std::string_view kJobCanceled = "job canceled before publication";

struct BatchItem {
  std::vector<std::filesystem::path> inputs;  // as given, at least one
  std::optional<std::string> operation_id;
  std::variant<core::OperationPlan, CliFailure> outcome;
};

// One reported result: a finished job's report or the failure.
struct BatchResult {
  std::vector<std::filesystem::path> inputs;
  std::optional<std::string> operation_id;
  std::optional<std::string_view> availability;  // "available", "unavailable"; none without a catalog id
  std::optional<std::string_view> reason;        // "not_implemented", "platform_unsupported"
  std::string_view status;                       // "succeeded", "partial", "failed", "unavailable"
  std::variant<core::OperationReport, CliFailure> outcome;
};

// Merges one result's status into the batch's exit code: failed 1 for good,
// unavailable 3 over 0 and 6, partial 6 over 0.
int merge_exit_code(int code, std::string_view status);

// "partial" when a note has the code ItemFailed, else "succeeded".
std::string_view report_status(const core::OperationReport& report);

// Runs the items in order and answers the merged exit code (0, 1, 3 or 6),
// or a failure when the run as a whole cannot go on.
CliResult<int> run_cli_batch(std::vector<BatchItem> items, bool json, const core::EngineRegistry& registry);

// The inputs' paths in their lossy text form, joined by ", ".
std::string join_inputs(const std::vector<std::filesystem::path>& inputs);

// Presentation of one result (human lines) and of the whole batch (JSON).
CliResult<void> print_batch_result(const BatchResult& result);
JsonValue batch_result_json(const BatchResult& result);

}  // namespace quorvanta::cli
