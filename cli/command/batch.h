// Batch execution of convert, run and recipe: every planned item is submitted
// to the core worker pool at once, so its workers run them side by side
// (except that items whose outputs would be named after the same stem in the
// same folder run in item order, so their free names stay predictable); the
// items are then reported in their order (human lines as each one's turn
// comes, or one JSON document at the end), and the whole batch earns one
// exit code.
//
// Runs on the calling thread, which is the only consumer of job events.
// While an InterruptScope is active, Ctrl-C or SIGTERM cancels every job
// cooperatively: running ones clean up, queued ones never start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/present/batch_result.h"
#include "cli/present/cli_failure.h"
#include "core/engine/engine_registry.h"
#include "core/plan/operation_plan.h"

namespace quorvanta::cli {

inline constexpr std::string_view kJobCanceled = "job canceled before publication";

struct BatchItem {
  std::vector<std::filesystem::path> inputs;  // as given, at least one
  std::optional<std::string> operation_id;
  std::variant<core::OperationPlan, CliFailure> outcome;
};

// Merges one result's status into the batch's exit code: failed 1 for good,
// unavailable 3 over 0 and 6, partial 6 over 0.
int merge_exit_code(int code, BatchStatus status);

// Runs the items and answers the merged exit code (0, 1, 3 or 6),
// or a failure when the run as a whole cannot go on. Every job of a planned
// item is followed and reported; a plan of one job per input reports each
// job under its own input.
CliResult<int> run_cli_batch(std::vector<BatchItem> items, bool json, const core::EngineRegistry& registry,
                             CliConsole& console = standard_console());

}  // namespace quorvanta::cli
