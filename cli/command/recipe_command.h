// The `recipe` subcommand: a built-in framing recipe's step run on each
// input, with the command line's framing overrides. Runs on the calling
// thread.
#pragma once

#include "cli/command/batch.h"
#include "cli/command/cli_args.h"
#include "cli/command/engine_set.h"

namespace quorvanta::cli {

CliResult<int> cli_run_recipe(const RecipeArgs& args, CliEngineSet& engines);

}  // namespace quorvanta::cli
