// The `run` subcommand and the steps `convert` and `recipe` share with it:
// destination options, planning of one item, intake of a whole selection and
// the turning of inputs into batch items. Runs on the calling thread.
#pragma once

#include <filesystem>
#include <vector>

#include "cli/command/batch.h"
#include "cli/command/cli_args.h"
#include "cli/command/engine_set.h"
#include "core/intake/pinned_inputs.h"
#include "core/plan/operation_plan.h"

namespace quorvanta::cli {

// Destination folder (absent: beside each source), collision style and the
// core's default limits.
core::PlanOptions cli_convert_options(const OutputArgs& output);

// plan_operation on copies; a refusal becomes a failure of kind failed.
CliResult<core::OperationPlan> plan_cli_item(std::string_view operation_id, std::vector<core::IntakeRecord> inputs,
                                             const core::ParamMap& params, const core::PlanOptions& options,
                                             const core::EngineRegistry& registry);

// Every path taken in, in order (tools and actions intake); the first failure.
CliResult<std::vector<core::IntakeRecord>> intake_cli_inputs(core::PinnedInputs& session,
                                                             const std::vector<std::filesystem::path>& paths);

// Items for the inputs: one per input for operations of arity Each, one for
// the whole selection otherwise; then the batch.
CliResult<int> run_catalog_operation(const RunArgs& args, const core::OperationRecord& operation,
                                     const core::ParamMap& params, CliEngineSet& engines);

// The `run` subcommand.
CliResult<int> cli_run_operation(const RunArgs& args, CliEngineSet& engines);


}  // namespace quorvanta::cli
