/*
 * Turns the paths given to one conversion command into batch items and runs them together. A
 * problem with the options ends the command with a usage failure, while a problem with one input
 * is stored in its item so that the others still run. The catalog operation is chosen per input
 * from its detected format and the shared target. Planning readies the engine set operation by
 * operation, and the batch then runs on that same registry.
 */
#include "cli/command/convert_command.h"

#include <fmt/format.h>

#include <algorithm>

#include "cli/command/availability.h"
#include "cli/command/param_values.h"
#include "cli/command/run_operation.h"
#include "cli/present/cli_intake.h"
#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"

namespace quorvanta::cli {

namespace {

CliFailure usage(std::string message) { return CliFailure::usage(std::move(message)); }

}  // namespace

CliResult<int> cli_run_convert(const ConvertArgs& args, CliEngineSet& engines) {
  const std::optional<core::FormatId> target = core::canonical_format_id(args.to);
  if (!target) return std::unexpected(usage(fmt::format("unknown format '{}' (see formats)", args.to)));

  core::ParamMap params;
  if (args.quality) {
    if (target->as_str() != "jpg") return std::unexpected(usage("--quality is only valid with --to jpg"));
    params.insert_or_assign("quality", core::ParamValue::of_int(*args.quality));
  }
  if (args.background) {
    auto color = parse_color_value(*args.background);
    if (!color) return std::unexpected(usage(color.error()));
    params.insert_or_assign("background", core::ParamValue::of_color(*color));
  }
  // Any conversion row with this target serves to check the options before an input is opened. No
  // row means the format is known but nothing in the catalog converts to it.
  const core::OperationRecord* first = core::find_first_operation([&](const core::OperationRecord& row) {
    return row.op_class == core::OperationClass::Convert && row.output_kind == core::OutputKind::Files &&
           row.output_format.tag == core::OutputFormatTag::Fixed && row.output_format.fixed == target->as_str();
  });
  if (first == nullptr) return std::unexpected(usage(fmt::format("{} is not a catalog conversion target", args.to)));
  if (auto checked = validate_cli_params(*first, params); !checked) return std::unexpected(checked.error());

  const core::PlanOptions options = cli_convert_options(args.output);
  core::PinnedInputs session = new_cli_inputs();
  std::vector<BatchItem> items;
  for (const std::filesystem::path& path : args.inputs.paths) {
    // The outcome starts as an empty failure; each branch below replaces it before the item is
    // pushed, so a new branch must do the same.
    BatchItem item{{path}, std::nullopt, CliFailure{}};
    auto record = intake_cli_input(session, path, false);
    if (!record) {
      item.outcome = record.error();
      items.push_back(std::move(item));
      continue;
    }
    if (!record->format) {
      item.outcome = CliFailure::failed("input has no detected format");
      items.push_back(std::move(item));
      continue;
    }
    const std::string id = fmt::format("convert.{}.{}", record->format->as_str(), target->as_str());
    // Set before the lookup, so an input without a catalog row still reports the id that was
    // tried: png to jpg gives convert.png.jpg.
    item.operation_id = id;
    const core::OperationRecord* operation = core::find_operation(id);
    if (operation == nullptr) {
      // A compound format (tar.gz) converts through the row whose inputs
      // name it, such as convert.gz.zip.
      operation = core::find_first_operation([&](const core::OperationRecord& row) {
        return row.op_class == core::OperationClass::Convert &&
               row.output_kind == core::OutputKind::Files &&
               row.output_format.tag == core::OutputFormatTag::Fixed &&
               row.output_format.fixed == target->as_str() &&
               row.selector.kind == core::SelectorKind::Formats &&
               std::find(row.selector.formats.begin(), row.selector.formats.end(), *record->format) !=
                   row.selector.formats.end();
      });
      // The row's own id replaces the built one: tar.gz to zip first tries convert.tar.gz.zip,
      // then takes the id of the row found.
      if (operation != nullptr) {
        item.operation_id = std::string(operation->id);
      }
    }
    if (operation == nullptr) {
      item.outcome = CliFailure::failed(fmt::format("no catalog conversion '{}'", id));
      items.push_back(std::move(item));
      continue;
    }
    // The row for this input may differ from the one checked before the loop, so the parameters
    // are checked again. Returning here drops the items collected so far, but none has run,
    // because the batch starts after the loop.
    if (auto checked = validate_cli_params(*operation, params); !checked) return std::unexpected(checked.error());
    const core::EngineRegistry& registry = engines.ready_to_run(*operation);
    if (auto unavailable = check_cli_availability(*operation, registry)) {
      item.outcome = *unavailable;
    } else if (auto plan = plan_cli_item(std::string(operation->id), {std::move(*record)}, params, options, registry); !plan) {
      // The parameters are the same for all inputs, so a usage error ends the command; other
      // planning errors stay with this item. The intake record was moved into the plan call and
      // must not be read from here on.
      if (plan.error().kind == CliFailureKind::Usage) return std::unexpected(plan.error());
      item.outcome = plan.error();
    } else {
      item.outcome = std::move(*plan);
    }
    items.push_back(std::move(item));
  }
  // Each item made the registry ready for its operation above.
  return run_cli_batch(std::move(items), args.inputs.json, engines.prepared());
}

}  // namespace quorvanta::cli
