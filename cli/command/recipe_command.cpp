/*
 * Runs a recipe as an ordinary catalog operation: the recipe's parameters are merged with the
 * command line's overrides and handed, already typed, to run_catalog_operation.
 */
#include "cli/command/recipe_command.h"

#include <fmt/format.h>

#include "cli/command/param_values.h"
#include "cli/command/run_operation.h"
#include "core/recipes/recipe.h"
#include "core/recipes/recipe_summary.h"

namespace quorvanta::cli {

CliResult<int> cli_run_recipe(const RecipeArgs& args, CliEngineSet& engines) {
  auto catalog = core::recipe_catalog();
  if (!catalog) return std::unexpected(cli_failure_from_error(catalog.error(), CliFailureKind::Failed));
  const core::Recipe* recipe = (*catalog)->find(args.id);
  if (recipe == nullptr) {
    return std::unexpected(
        CliFailure::usage(fmt::format("unknown recipe '{}'; see quorvanta recipes", args.id)));
  }
  core::RecipeOverrides overrides;
  if (args.color) {
    auto color = parse_color_value(*args.color);
    if (!color) return std::unexpected(CliFailure::usage(color.error()));
    overrides.color = *color;
  }
  if (args.focal) {
    overrides.focal_x = args.focal->first;
    overrides.focal_y = args.focal->second;
  }
  overrides.fit = args.fit;
  overrides.pad = args.pad;
  // The flag is only ever passed on as true; without it the override keeps its default.
  if (args.enlarge) overrides.enlarge = true;
  auto params = core::recipe_params_with_overrides(*recipe, overrides);
  // A refusal here counts as a usage failure, whereas a catalog that cannot be had, above, is one
  // of kind Failed.
  if (!params) return std::unexpected(cli_failure_from_error(params.error(), CliFailureKind::Usage));

  RunArgs run;
  // run.params stays unset, because run_catalog_operation takes the typed map as its own argument
  // and does not read the texts.
  run.operation_id = std::string(recipe->operation->id);
  run.output = args.output;
  run.inputs = args.inputs;
  return run_catalog_operation(run, *recipe->operation, *params, engines);
}

}  // namespace quorvanta::cli
