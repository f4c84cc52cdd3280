/*
 * Takes a selection of files through one catalog operation. The `run` entry finds the operation,
 * turns away what cannot run here, types the parameters and joins the path shared through
 * run_catalog_operation. There the inputs are taken into one session and planned, and each batch
 * item ends up holding either a plan or a failure. A failure kept in an item leaves the other
 * inputs to be planned; a usage problem with the whole selection returns before the batch is
 * started.
 */
#include "cli/command/run_operation.h"

#include <fmt/format.h>

#include "cli/command/availability.h"
#include "cli/command/param_values.h"
#include "cli/present/cli_intake.h"
#include "core/catalog/operation_catalog.h"
#include "core/plan/selection_words.h"
#include "engines/actions/checksums/checksum_create.h"

namespace quorvanta::cli {

namespace {

// Both views point at string literals, which last for the whole program, so a failure may carry
// them on without a copy.
struct DesktopOnly {
  std::string_view id;
  std::string_view message;
};

// Operations that open a window of the desktop application.
constexpr DesktopOnly kDesktopOnly[] = {
    {"action.airdrop", "AirDrop opens from the Quorvanta app"},
    {"tool.image.duplicates",
     "Find duplicates opens its own window. In the command line, use `quorvanta duplicates`."},
    {"action.floating_shelf", "The shelf opens from the Quorvanta app"},
};

// Chooses the intake for operations that run per input: lenient for tools and actions, strict for
// conversions.
bool is_tool_or_action(const core::OperationRecord& operation) {
  return operation.op_class != core::OperationClass::Convert;
}

// A checksum file names its files from its own folder and never above it:
// one that --out-dir would put beside or below the files is refused before
// any work, with where it can go.
std::optional<CliFailure> checksum_folder_refusal(const RunArgs& args, const core::OperationRecord& operation) {
  if (operation.id != "action.checksums" || !args.output.out_dir) return std::nullopt;
  const auto outside = engines::actions::checksums_first_outside(args.inputs.paths, *args.output.out_dir);
  if (!outside) return std::nullopt;
  return CliFailure::usage(fmt::format(
      "A checksum file names its files from the folder it is saved in, so it can only be saved in the folder "
      "that holds them or a folder above it; {} is not inside {}. Leave out --out-dir, or choose a folder that "
      "holds every selected file.",
      outside->string(), args.output.out_dir->string()));
}

}  // namespace

core::PlanOptions cli_convert_options(const OutputArgs& output) {
  core::PlanOptions options;
  options.destination = output.out_dir;
  options.collision_style = output.collision;
  options.limits = core::IntakeLimits{};
  return options;
}

CliResult<core::OperationPlan> plan_cli_item(std::string_view operation_id, std::vector<core::IntakeRecord> inputs,
                                             const core::ParamMap& params, const core::PlanOptions& options,
                                             const core::EngineRegistry& registry) {
  auto plan = core::plan_operation(operation_id, std::move(inputs), params, options, registry);
  if (!plan) return std::unexpected(cli_failure_from_error(plan.error(), CliFailureKind::Failed));
  return std::move(*plan);
}

CliResult<std::vector<core::IntakeRecord>> intake_cli_inputs(core::PinnedInputs& session,
                                                             const std::vector<std::filesystem::path>& paths) {
  std::vector<core::IntakeRecord> records;
  for (const std::filesystem::path& path : paths) {
    // Intake is lenient here whatever the operation's class, unlike the per-input branch of
    // run_catalog_operation. The first failure drops the records gathered so far.
    auto record = intake_cli_input(session, path, true);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
  return records;
}

// Expects a map that has already been checked against the operation; no validation of the
// parameters as a whole happens here.
CliResult<int> run_catalog_operation(const RunArgs& args, const core::OperationRecord& operation,
                                     const core::ParamMap& params, CliEngineSet& engines) {
  const core::EngineRegistry& registry = engines.ready_to_run(operation);
  const core::PlanOptions options = cli_convert_options(args.output);
  // The session is local to this function, so what it holds stays in place until run_cli_batch has
  // returned.
  core::PinnedInputs session = new_cli_inputs();
  const std::vector<std::filesystem::path>& paths = args.inputs.paths;
  std::vector<BatchItem> items;

  // Folds the plan or its refusal into the variant a BatchItem stores, so both branches below fill
  // their items the same way.
  auto outcome_of = [&](std::vector<core::IntakeRecord> inputs) -> std::variant<core::OperationPlan, CliFailure> {
    auto plan = plan_cli_item(operation.id, std::move(inputs), params, options, registry);
    if (!plan) return plan.error();
    return std::move(*plan);
  };

  // One item per path: with three files of which the second cannot be read, the batch still gets
  // three items, the second holding its failure.
  if (operation.arity.kind == core::ArityKind::Each) {
    for (const std::filesystem::path& path : paths) {
      // The empty failure is a placeholder; each of the three branches below replaces it.
      BatchItem item{{path}, std::string(operation.id), CliFailure{}};
      // Availability is asked before intake, so no file is opened for an operation that cannot
      // run, and each input still gets its own failure.
      if (auto unavailable = check_cli_availability(operation, registry)) {
        item.outcome = *unavailable;
      } else if (auto record = intake_cli_input(session, path, is_tool_or_action(operation)); !record) {
        item.outcome = record.error();
      } else {
        item.outcome = outcome_of({std::move(*record)});
      }
      items.push_back(std::move(item));
    }
  } else {
    BatchItem item{paths, std::string(operation.id), CliFailure{}};
    // Here too availability comes first: an operation that is unavailable is reported as such even
    // when the number of files is wrong.
    if (auto unavailable = check_cli_availability(operation, registry)) {
      item.outcome = *unavailable;
    } else {
      // A wrong count is returned, not stored in the item, so the command ends as a usage failure
      // without a batch.
      if (!core::arity_accepts(operation.arity, paths.size())) {
        return std::unexpected(CliFailure::usage(
            fmt::format("{} {} (got {})", operation.id, core::arity_words(operation.arity), paths.size())));
      }
      // Only the length is compared: an order of two entries for three files is refused before any
      // file is taken in. A map without "order", or with a value of another kind under that key,
      // passes by.
      if (const core::ParamValue* order = core::params_lookup(params, "order");
          order != nullptr && order->as_order() != nullptr && order->as_order()->size() != paths.size()) {
        return std::unexpected(CliFailure::usage("order must be a permutation of the complete selection"));
      }
      // The selection stands or falls together: one file that fails intake makes the single item a
      // failure.
      auto records = intake_cli_inputs(session, paths);
      if (!records) {
        item.outcome = records.error();
      } else {
        item.outcome = outcome_of(std::move(*records));
      }
    }
    items.push_back(std::move(item));
  }
  return run_cli_batch(std::move(items), args.inputs.json, registry);
}

// The refusals that need no engine come first. Engines are made ready inside
// run_catalog_operation, so an unknown id or a malformed parameter is reported without that work.
CliResult<int> cli_run_operation(const RunArgs& args, CliEngineSet& engines) {
  const core::OperationRecord* operation = core::find_operation(args.operation_id);
  if (operation == nullptr) {
    return std::unexpected(CliFailure::usage(fmt::format("unknown operation '{}'", args.operation_id)));
  }
  for (const DesktopOnly& entry : kDesktopOnly) {
    if (entry.id == operation->id) {
      // The text is given twice: as an owned message and as the reason, a view that stays valid
      // because it points into the table's literals.
      return std::unexpected(
          CliFailure{std::string(entry.message), std::nullopt, entry.message, CliFailureKind::Unavailable});
    }
  }
  if (auto refused = checksum_folder_refusal(args, *operation)) return std::unexpected(std::move(*refused));
  auto params = parse_param_value(*operation, args.params);
  if (!params) return std::unexpected(params.error());
  return run_catalog_operation(args, *operation, *params, engines);
}

}  // namespace quorvanta::cli
