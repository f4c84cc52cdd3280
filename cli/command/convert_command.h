// The `convert` subcommand: every input converted to the one target format
// named by --to, each input its own batch item. Runs on the calling thread.
#pragma once

#include "cli/command/batch.h"
#include "cli/command/cli_args.h"
#include "cli/command/engine_set.h"

namespace quorvanta::cli {

CliResult<int> cli_run_convert(const ConvertArgs& args, CliEngineSet& engines);

}  // namespace quorvanta::cli
