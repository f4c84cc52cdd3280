/*
 * Carries one command line from its arguments to the exit status. Help, version and usage errors
 * end right after parsing. A parsed command is given an engine set and an interrupt scope only if
 * its type calls for them, and dispatch then picks the handler by the type the command holds.
 * Handlers answer a status or a failure, and cli_from_matches alone turns a failure into a report.
 */
#include "cli/command/startup.h"

#include <cstdio>
#include <optional>
#include <type_traits>

#include "cli/command/cli_definition.h"
#include "cli/command/convert_command.h"
#include "cli/command/duplicates_command.h"
#include "cli/command/engine_set.h"
#include "cli/command/failure_report.h"
#include "cli/command/interrupt.h"
#include "cli/command/recipe_command.h"
#include "cli/command/run_operation.h"
#include "cli/present/listings.h"
#include "core/catalog/operation_catalog.h"

namespace quorvanta::cli {

namespace {

// Answers a listing's success as status 0.
CliResult<int> status_of(CliResult<void> done) {
  if (!done) return std::unexpected(done.error());
  return 0;
}

// Must name every type whose branch in dispatch uses the engine set. The others are dispatched
// with a null pointer, so a type that is missing here would dereference null there.
bool needs_registry(const CliCommand& command) {
  return std::holds_alternative<RecipeArgs>(command) || std::holds_alternative<OperationsArgs>(command) ||
         std::holds_alternative<EnginesArgs>(command) || std::holds_alternative<MenusArgs>(command) ||
         std::holds_alternative<RunArgs>(command) || std::holds_alternative<ConvertArgs>(command);
}

// Each type here is also in needs_registry. DuplicatesArgs is not, so cli_run_duplicates runs
// without an interrupt scope from this file.
bool runs_jobs(const CliCommand& command) {
  return std::holds_alternative<RecipeArgs>(command) || std::holds_alternative<RunArgs>(command) ||
         std::holds_alternative<ConvertArgs>(command);
}

// The catalog rows `operations` lists.
std::vector<const core::OperationRecord*> listed_operations(std::optional<core::OperationClass> kind) {
  // Without a kind every row matches. The rows only decide which engines are made ready;
  // list_operations is handed the kind as well.
  return core::operations_where(
      [kind](const core::OperationRecord& record) { return !kind || record.op_class == *kind; });
}

CliResult<int> dispatch(const CliCommand& command, CliEngineSet* engines) {
  // The lambda is compiled once per command type and keeps just the matching branch. The final
  // else takes whatever type is left, so a new command needs its own branch or it ends up at
  // cli_run_convert.
  return std::visit(
      [engines](const auto& args) -> CliResult<int> {
        using Args = std::decay_t<decltype(args)>;
        if constexpr (std::is_same_v<Args, DuplicatesArgs>) {
          return cli_run_duplicates(args);
        } else if constexpr (std::is_same_v<Args, RecipesArgs>) {
          return status_of(list_recipes(args.json));
        } else if constexpr (std::is_same_v<Args, RecipeArgs>) {
          return cli_run_recipe(args, *engines);
        } else if constexpr (std::is_same_v<Args, FormatsArgs>) {
          return status_of(list_formats(args.json));
        } else if constexpr (std::is_same_v<Args, OperationsArgs>) {
          const core::EngineRegistry& registry = engines->ready_for(listed_operations(args.kind));
          return status_of(list_operations(args.kind, args.available, args.json, registry));
        } else if constexpr (std::is_same_v<Args, EnginesArgs>) {
          return status_of(list_engines(args.json, engines->complete()));
        } else if constexpr (std::is_same_v<Args, InspectArgs>) {
          return inspect_inputs(args.inputs.paths, args.inputs.json);
        } else if constexpr (std::is_same_v<Args, MenusArgs>) {
          // The written return type matters: without it the lambda would return a copy of the
          // registry. It lets show_menus ask for engines for just the records it passes.
          const RegistryFor registry_for = [engines](std::span<const core::OperationRecord* const> records)
              -> const core::EngineRegistry& { return engines->ready_for(records); };
          return status_of(show_menus(args.inputs.paths, args.inputs.json, registry_for));
        } else if constexpr (std::is_same_v<Args, RunArgs>) {
          return cli_run_operation(args, *engines);
        } else {
          return cli_run_convert(args, *engines);
        }
      },
      command);
}

// Write errors are dropped, so help sent to a closed stream does not change the status the caller
// returns.
void write_text(std::FILE* stream, const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
}

}  // namespace

// Works on the raw arguments, because a command line that fails to parse must still be answered in
// the requested form. Only the exact word counts, and "--" ends the search: in `inspect -- --json`
// the last word is an operand.
bool json_requested(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--json") return true;
    if (arg == "--") return false;
  }
  return false;
}

int cli_from_matches(const std::vector<std::string>& args) {
  const bool json = json_requested(args);
  ParseOutcome parsed = parse_cli_arguments(args);
  switch (parsed.kind) {
    case ParseOutcome::Kind::Help:
    case ParseOutcome::Kind::Version:
      write_text(stdout, parsed.text);
      return 0;
    case ParseOutcome::Kind::UsageError:
      // With --json the parser's text goes out as a failure report; otherwise it is written
      // unchanged to standard error with status 2.
      if (json) return report_cli_failure(CliFailure::usage(parsed.text), true);
      write_text(stderr, parsed.text);
      return 2;
    case ParseOutcome::Kind::Parsed:
      break;
  }

  // Left empty for commands that use no engines, which spares them the building of the set.
  std::optional<CliEngineSet> engines;
  if (needs_registry(parsed.cli.command)) engines.emplace(build_cli_engine_registry());
  // Jobs write staging files: an interrupt cancels them and waits for their
  // clean-up instead of ending the process mid-write.
  std::optional<InterruptScope> interrupts;
  if (runs_jobs(parsed.cli.command)) {
    // Cleared before the scope begins, so that an interrupt noted earlier is not taken for one
    // against this run.
    clear_interrupt();
    interrupts.emplace();
  }
  // Both optionals live until this function returns, so they also cover the failure report below.
  // The interrupt scope, declared later, is destroyed before the engine set.
  CliResult<int> status = dispatch(parsed.cli.command, engines ? &*engines : nullptr);
  if (!status) return report_cli_failure(status.error(), json);
  return *status;
}

}  // namespace quorvanta::cli
